// Build tool: draws the editor's images into a directory.
//   tessarine-artwork OUTDIR                 writes OUTDIR/<id>.png for every image
//   tessarine-artwork --preview OUTDIR FILE  also composes a picture of the whole editor
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/artwork/Artwork.h"

int main(int argc, char** argv) {
    const bool preview = argc == 4 && std::strcmp(argv[1], "--preview") == 0;
    if (argc != 2 && !preview) {
        std::fprintf(stderr, "usage: tessarine-artwork OUTDIR | --preview OUTDIR FILE\n");
        return 2;
    }
    const std::string dir = preview ? argv[2] : argv[1];
    std::string error;
    if (!artwork::writeAllImages(dir, &error) || (preview && !artwork::writePreview(dir, argv[3], &error))) {
        std::fprintf(stderr, "tessarine-artwork: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
