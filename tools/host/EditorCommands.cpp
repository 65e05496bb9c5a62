#include "tools/host/EditorCommands.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/host/PluginHost.h"

const char kEditorCommandsUsage[] =
    "  tessarine-host snapshot PLUGIN OUT.png [--program N|NAME] [--steps N]\n"
    "      opens the editor in a window and saves a screenshot after N idle redraws\n"
    "      (40 by default: time for the cables to settle)\n"
    "  tessarine-host editor-cycle PLUGIN N [--idle K]\n"
    "      opens, idles K times (3) and closes the editor N times; fails when a\n"
    "      window is left behind or open files grow\n";

namespace {

constexpr int kRedrawWaitMs = 42;  // just over the editor's 40 ms redraw interval

struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct UsageProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void sleepMs(int ms) { usleep((useconds_t)ms * 1000u); }

// An Xvfb started for this command when no display is reachable; stopped
// (by its process id) when the command ends.
class PrivateXServer {
public:
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    // Starts Xvfb and points DISPLAY at it.
    void start() {
        int fds[2];
        if (pipe(fds) != 0) throw CommandError("cannot create a pipe for Xvfb");
        pid_ = fork();
        if (pid_ < 0) throw CommandError("cannot start Xvfb");
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        for (int waited = 0; waited < 10000 && number.find('\n') == std::string::npos; waited += 100) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, (std::size_t)n);
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) throw CommandError("no X display: set DISPLAY or install Xvfb");
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

private:
    pid_t pid_ = -1;
};

// The display the editor will use: DISPLAY if it opens, else a private Xvfb.
Display* openDisplay(PrivateXServer& server) {
    const char* name = std::getenv("DISPLAY");
    if (name && *name) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
    }
    server.start();
    Display* d = XOpenDisplay(nullptr);
    if (!d) throw CommandError("cannot open the X display " + std::string(std::getenv("DISPLAY")));
    return d;
}

// The host side of an editor session: the plug-in, a display connection and
// the parent window that the editor opens in.
class EditorSession {
public:
    explicit EditorSession(const std::string& path) {
        const std::string error = host_.load(path);
        if (!error.empty()) throw CommandError(error);
        host_.open();
        if (!(host_.effect()->flags & vst::effFlagsHasEditor)) throw CommandError("the plug-in has no editor");
        vst::ERect* r = nullptr;
        if (host_.dispatch(vst::effEditGetRect, 0, 0, &r) == 0 || !r) throw CommandError("the editor gives no size");
        width_ = r->right - r->left;
        height_ = r->bottom - r->top;
        if (width_ <= 0 || height_ <= 0) throw CommandError("the editor gives an empty size");
        display_ = openDisplay(server_);
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, (unsigned)width_,
                                      (unsigned)height_, 0, 0, 0);
        XStoreName(display_, parent_, "tessarine-host");
        XMapWindow(display_, parent_);
        XSync(display_, False);
    }
    ~EditorSession() {
        if (open_) closeEditor();
        host_.unload();
        if (display_) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    host::PluginHost& host() { return host_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void openEditor() {
        if (host_.dispatch(vst::effEditOpen, 0, 0, (void*)(std::uintptr_t)parent_) == 0)
            throw CommandError("the editor did not open");
        open_ = true;
        XSync(display_, False);
    }
    void closeEditor() {
        host_.dispatch(vst::effEditClose);
        open_ = false;
        XSync(display_, False);
    }
    void idle() { host_.dispatch(vst::effEditIdle); }

    unsigned childWindows() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, parent_, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        return n;
    }

    // The parent window's pixels (the editor's window inside it) as PNG.
    void screenshot(const std::string& file) {
        XSync(display_, False);
        XImage* image = XGetImage(display_, parent_, 0, 0, (unsigned)width_, (unsigned)height_, AllPlanes, ZPixmap);
        if (!image) throw CommandError("cannot read the window's pixels");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
            if (!mask) return 0;
            int shift = 0;
            while (!((mask >> shift) & 1)) ++shift;
            const unsigned long max = mask >> shift;
            return (std::uint32_t)(((pixel & mask) >> shift) * 255 / max);
        };
        for (int y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
            for (int x = 0; x < width_; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                row[x] = 0xFF000000u | channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                         channel(p, image->blue_mask);
            }
        }
        cairo_surface_mark_dirty(s);
        XDestroyImage(image);
        const cairo_status_t status = cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
        if (status != CAIRO_STATUS_SUCCESS) throw CommandError("cannot write " + file);
    }

private:
    PrivateXServer server_;  // outlives the display connection
    host::PluginHost host_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    int width_ = 0, height_ = 0;
    bool open_ = false;
};

struct Options {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> values;
    std::string get(const std::string& name) const {
        std::string v;
        for (const auto& o : values)
            if (o.first == name) v = o.second;
        return v;
    }
};

Options parseOptions(int argc, char** argv, const std::vector<std::string>& names) {
    Options o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.positional.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        bool known = false;
        for (const auto& n : names) known = known || n == name;
        if (!known) throw UsageProblem("unknown option " + a);
        if (i + 1 >= argc) throw UsageProblem("option " + a + " needs a value");
        o.values.emplace_back(name, argv[++i]);
    }
    return o;
}

long parseCount(const std::string& text, const char* what, long low, long high) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < low || v > high)
        throw UsageProblem(std::string(what) + " must be a whole number within " + std::to_string(low) + ".." +
                           std::to_string(high) + ", not \"" + text + "\"");
    return v;
}

int openFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

long residentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int commandSnapshot(int argc, char** argv) {
    const Options o = parseOptions(argc, argv, {"program", "steps"});
    if (o.positional.size() != 2) throw UsageProblem("snapshot needs PLUGIN and OUT.png");
    const int steps = o.get("steps").empty() ? 40 : (int)parseCount(o.get("steps"), "--steps", 0, 10000);
    EditorSession session(o.positional[0]);
    const std::string program = o.get("program");
    if (!program.empty()) {
        char* end = nullptr;
        long n = std::strtol(program.c_str(), &end, 10);
        if (*end != 0) n = session.host().findProgram(program);
        if (n < 0 || n >= session.host().numPrograms()) throw CommandError("no program \"" + program + "\"");
        session.host().setProgram((int)n);
    }
    session.openEditor();
    // Every idle call more than 40 ms after the last redraw draws the rack
    // once and advances its animation by one step.
    for (int i = 0; i <= steps; ++i) {
        sleepMs(kRedrawWaitMs);
        session.idle();
    }
    sleepMs(20);  // let the server finish the editor's last picture
    session.screenshot(o.positional[1]);
    session.closeEditor();
    std::printf("%s: %d x %d, program %d \"%s\"\n", o.positional[1].c_str(), session.width(), session.height(),
                session.host().program(), session.host().currentProgramName().c_str());
    return 0;
}

int commandEditorCycle(int argc, char** argv) {
    const Options o = parseOptions(argc, argv, {"idle"});
    if (o.positional.size() != 2) throw UsageProblem("editor-cycle needs PLUGIN and N");
    const long cycles = parseCount(o.positional[1], "N", 1, 100000);
    const long idles = o.get("idle").empty() ? 3 : parseCount(o.get("idle"), "--idle", 0, 1000);
    EditorSession session(o.positional[0]);
    int stale = 0, missing = 0, filesBefore = 0;
    long memoryBefore = 0;
    for (long c = 0; c < cycles; ++c) {
        session.openEditor();
        if (session.childWindows() != 1) ++missing;
        for (long i = 0; i < idles; ++i) {
            sleepMs(5);
            session.idle();
        }
        session.closeEditor();
        if (session.childWindows() != 0) ++stale;
        // The first cycle may set up caches that stay (fonts, images); the
        // comparison starts after it.
        if (c == 0) {
            filesBefore = openFiles();
            memoryBefore = residentKilobytes();
        }
    }
    const int filesAfter = openFiles();
    const long memoryAfter = residentKilobytes();
    std::printf("editor-cycle: %ld cycles, %d without a window, %d stale windows, open files %d -> %d, "
                "resident memory %ld -> %ld kB\n",
                cycles, missing, stale, filesBefore, filesAfter, memoryBefore, memoryAfter);
    return stale == 0 && missing == 0 && filesAfter <= filesBefore ? 0 : 1;
}

}  // namespace

int runEditorCommand(const char* command, int argc, char** argv) {
    const std::string c = command ? command : "";
    if (c != "snapshot" && c != "editor-cycle") return -1;
    try {
        return c == "snapshot" ? commandSnapshot(argc, argv) : commandEditorCycle(argc, argv);
    } catch (const UsageProblem& e) {
        std::fprintf(stderr, "tessarine-host %s: %s\nusage:\n%s", c.c_str(), e.what(), kEditorCommandsUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessarine-host %s: %s\n", c.c_str(), e.what());
        return 1;
    }
}
