#include "tools/host/EditorCommands.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/PluginHost.h"

const char kEditorCommandsUsage[] =
    "  tessarine-host snapshot PLUGIN OUT.png [--program N|NAME] [--steps N] [--zoom PERCENT]\n"
    "      opens the editor in a window and saves a screenshot after N idle redraws\n"
    "      (40 by default: time for the cables to settle); --zoom 100|125|150|175|200\n"
    "      opens it at that size (a copy of the plug-in in a private folder, with a\n"
    "      settings file that holds the zoom, so the plug-in's own one is left alone)\n"
    "  tessarine-host editor-cycle PLUGIN N [--idle K]\n"
    "      opens, idles K times (3) and closes the editor N times; fails when a\n"
    "      window is left behind or open files grow\n"
    "  tessarine-host play-editor PLUGIN OUT.wav [--program N|NAME] [--seconds S] [--zoom PERCENT] [--verbose]\n"
    "      opens the editor in a top-level window titled \"Tessarine\" and for S\n"
    "      seconds (10) idles it while an audio thread plays in real time into\n"
    "      OUT.wav; then prints every automation the plug-in reported, every\n"
    "      request of the editor for another window size (granted) and the\n"
    "      parameters that changed; --verbose also prints, in their place among\n"
    "      the automations, the begin and end of every edit (touch automation);\n"
    "      --zoom as for snapshot\n";

namespace {

constexpr int kRedrawWaitMs = 42;  // just over the editor's 40 ms redraw interval

// A failure while the command runs; runEditorCommand prints the message alone and returns 1.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A mistake on the command line; runEditorCommand adds the usage text to the message and returns
// 2.
struct UsageProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void sleepMs(int ms) { usleep((useconds_t)ms * 1000u); }

// An Xvfb started for this command when no display is reachable; stopped
// (by its process id) when the command ends.
class PrivateXServer {
public:
    // pid_ stays -1 when no server was started, and then nothing is signalled. Waiting after the
    // signal reaps the child, so that no zombie is left and the server is gone when the destructor
    // returns.
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    // Starts Xvfb and points DISPLAY at it.
    void start() {
        // Xvfb picks a free display number itself and writes it to the descriptor given with
        // -displayfd; this pipe carries it back.
        int fds[2];
        if (pipe(fds) != 0) throw CommandError("cannot create a pipe for Xvfb");
        pid_ = fork();
        if (pid_ < 0) throw CommandError("cannot start Xvfb");
        // The child keeps the write end open across exec for Xvfb to use. _exit is reached only
        // when execlp fails, and it leaves without flushing stdio buffers copied from the parent,
        // which would print their contents twice.
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        // The parent must drop its copy of the write end. Otherwise read would not see end of file
        // when Xvfb exits early, and the loop below would run through its whole wait.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // At most 100 rounds of up to 100 ms each, so about ten seconds. The number may arrive in
        // pieces, and the newline shows that it is complete: "9" followed by "9\n" is display 99,
        // not 9.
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
        // XOpenDisplay(nullptr) reads DISPLAY, so setting it here directs later default
        // connections in this process to the private server. The number 99 becomes ":99".
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

private:
    pid_t pid_ = -1;
};

// The display the editor will use: DISPLAY if it opens, else a private Xvfb.
Display* openDisplay(PrivateXServer& server) {
    // A DISPLAY that is unset, empty or names a server that cannot be reached leads to the private
    // server in each case.
    const char* name = std::getenv("DISPLAY");
    if (name && *name) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
    }
    server.start();
    Display* d = XOpenDisplay(nullptr);
    if (!d) throw CommandError("cannot open the X display " + std::string(std::getenv("DISPLAY")));
    return d;
}

// A copy of the plug-in library in a private folder, beside a settings file
// that holds the editor's zoom: the plug-in opens its editor at that size and
// remembers any other choice there, not beside the original. Removed again
// with the object.
class PrivatePluginCopy {
public:
    PrivatePluginCopy(const std::string& library, int zoom) {
        char folder[] = "/tmp/tessarine-host-XXXXXX";
        if (!mkdtemp(folder)) throw CommandError("cannot make a private folder for the plug-in");
        dir_ = folder;
        const std::size_t slash = library.find_last_of('/');
        const std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
        path_ = dir_ + "/" + name;
        FILE* in = std::fopen(library.c_str(), "rb");
        FILE* out = in ? std::fopen(path_.c_str(), "wb") : nullptr;
        bool ok = in && out;
        char buffer[65536];
        for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            ok = std::fwrite(buffer, 1, n, out) == n;
        if (in) std::fclose(in);
        if (out && std::fclose(out) != 0) ok = false;
        if (!ok) {
            remove();
            throw CommandError("cannot copy " + library + " into a private folder");
        }
        const std::size_t dot = path_.find_last_of('.');
        const std::string settings =
            (dot != std::string::npos && dot > dir_.size() ? path_.substr(0, dot) : path_) + ".ini";
        FILE* ini = std::fopen(settings.c_str(), "wb");
        if (!ini || std::fprintf(ini, "[editor]\nZoom=%d\n", zoom) < 0 || std::fclose(ini) != 0) {
            remove();
            throw CommandError("cannot write the private settings file " + settings);
        }
    }
    ~PrivatePluginCopy() { remove(); }
    const std::string& path() const { return path_; }

private:
    void remove() {
        if (dir_.empty()) return;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") unlink((dir_ + "/" + n).c_str());
            }
            closedir(d);
        }
        rmdir(dir_.c_str());
        dir_.clear();
    }
    std::string dir_, path_;
};

// --zoom: a step of the editor's sizes, or 0 when not given.
int parseZoom(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || (v != 100 && v != 125 && v != 150 && v != 175 && v != 200))
        throw UsageProblem("--zoom takes 100, 125, 150, 175 or 200, not \"" + text + "\"");
    return (int)v;
}

// The host side of an editor session: the plug-in, a display connection and
// the parent window that the editor opens in (none for a top-level editor,
// which makes a window of its own). The host grants the editor's requests
// for another size: a parent window takes the size, a top-level editor
// resizes its own window. zoom > 0: the plug-in is a private copy whose
// settings file holds that zoom.
class EditorSession {
public:
    enum class Placement { Child, TopLevel };
    explicit EditorSession(const std::string& path, Placement placement = Placement::Child, int zoom = 0) {
        if (zoom > 0) copy_ = std::make_unique<PrivatePluginCopy>(path, zoom);
        const std::string error = host_.load(copy_ ? copy_->path() : path);
        if (!error.empty()) throw CommandError(error);
        host_.open();
        if (!(host_.effect()->flags & vst::effFlagsHasEditor)) throw CommandError("the plug-in has no editor");
        vst::ERect* r = nullptr;
        if (host_.dispatch(vst::effEditGetRect, 0, 0, &r) == 0 || !r) throw CommandError("the editor gives no size");
        width_ = r->right - r->left;
        height_ = r->bottom - r->top;
        if (width_ <= 0 || height_ <= 0) throw CommandError("the editor gives an empty size");
        display_ = openDisplay(server_);
        host_.onSizeWindow([this](int w, int h) {
            if (parent_) {
                XResizeWindow(display_, parent_, (unsigned)w, (unsigned)h);
                XSync(display_, False);
            }
            width_ = w;
            height_ = h;
            return true;
        });
        if (placement == Placement::TopLevel) return;
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, (unsigned)width_, (unsigned)height_,
                                      0, 0, 0);
        XStoreName(display_, parent_, "tessarine-host");
        XMapWindow(display_, parent_);
        XSync(display_, False);
    }
    ~EditorSession() {
        if (open_) closeEditor();
        host_.unload();
        if (display_) {
            if (parent_) XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    host::PluginHost& host() { return host_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The window id travels in the pointer argument as a plain integer. open_ is set only after
    // success, so the destructor does not close an editor that never opened.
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

    // Counts the direct children of the parent window, which is how editor-cycle sees whether the
    // editor's window is there. It needs Child placement; a failed query counts as 0.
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
        // Cuts one colour out of a pixel by its mask and scales it to 0..255. With mask 0xF800 the
        // shift is 11 and max is 31, so a field value of 16 becomes 16 * 255 / 31 = 131. A zero
        // mask has to return early, because the search for its lowest set bit would never end.
        auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
            if (!mask) return 0;
            int shift = 0;
            while (!((mask >> shift) & 1)) ++shift;
            const unsigned long max = mask >> shift;
            return (std::uint32_t)(((pixel & mask) >> shift) * 255 / max);
        };
        for (int y = 0; y < height_; ++y) {
            // The stride is in bytes and may exceed width * 4, so the row address is computed on
            // the byte pointer before the cast.
            auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
            for (int x = 0; x < width_; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // Cairo's RGB24 pixels are native 32-bit words with red in bits 16 to 23, green in
                // 8 to 15 and blue in 0 to 7, so the channels are placed by shifts and not by byte
                // position.
                row[x] = 0xFF000000u | channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                         channel(p, image->blue_mask);
            }
        }
        // Cairo must be told that the pixels were changed behind its back before it uses the
        // surface again.
        cairo_surface_mark_dirty(s);
        XDestroyImage(image);
        const cairo_status_t status = cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
        // The image and the surface are already released here, so throwing leaks neither.
        if (status != CAIRO_STATUS_SUCCESS) throw CommandError("cannot write " + file);
    }

private:
    std::unique_ptr<PrivatePluginCopy> copy_;  // outlives the plug-in loaded from it
    PrivateXServer server_;                    // outlives the display connection
    host::PluginHost host_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    int width_ = 0, height_ = 0;
    bool open_ = false;
};

struct Options {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> flags;
    std::string get(const std::string& name) const {
        std::string v;
        for (const auto& o : values)
            if (o.first == name) v = o.second;
        return v;
    }
    bool has(const std::string& flag) const {
        for (const auto& f : flags)
            if (f == flag) return true;
        return false;
    }
};

// names: options that take a value; flags: options that take none.
Options parseOptions(int argc, char** argv, const std::vector<std::string>& names,
                     const std::vector<std::string>& flags = {}) {
    Options o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.positional.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        bool known = false, flag = false;
        for (const auto& n : names) known = known || n == name;
        for (const auto& f : flags) flag = flag || f == name;
        if (flag) {
            o.flags.push_back(name);
            continue;
        }
        if (!known) throw UsageProblem("unknown option " + a);
        if (i + 1 >= argc) throw UsageProblem("option " + a + " needs a value");
        o.values.emplace_back(name, argv[++i]);
    }
    return o;
}

// The whole text must be a number: "12x" stops at the x and is refused. A number too large for
// long comes back from strtol clamped to the limit of the type, which the range check then refuses
// for the bounds used here.
long parseCount(const std::string& text, const char* what, long low, long high) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < low || v > high)
        throw UsageProblem(std::string(what) + " must be a whole number within " + std::to_string(low) + ".." +
                           std::to_string(high) + ", not \"" + text + "\"");
    return v;
}

// program: a number or a name; empty keeps the plug-in's current program.
void selectProgram(host::PluginHost& host, const std::string& program) {
    if (program.empty()) return;
    char* end = nullptr;
    long n = std::strtol(program.c_str(), &end, 10);
    // Text that is not wholly a number is looked up as a name: "12" means index 12, while "12
    // Strings" stops at the space and goes to findProgram. A name made of digits alone can
    // therefore be reached only by its index.
    if (*end != 0) n = host.findProgram(program);
    if (n < 0 || n >= host.numPrograms()) throw CommandError("no program \"" + program + "\"");
    host.setProgram((int)n);
}

// The count includes ".", ".." and the descriptor that opendir itself uses. Those extras are the
// same in each call, so two results can be compared, but one alone is too high. It is 0 when the
// folder cannot be read.
int openFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The second field of statm is the resident set in pages: with 4096-byte pages, 250 pages are 250
// * 4 = 1000 kB. Unreadable data gives 0.
long residentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int commandSnapshot(int argc, char** argv) {
    const Options o = parseOptions(argc, argv, {"program", "steps", "zoom"});
    if (o.positional.size() != 2) throw UsageProblem("snapshot needs PLUGIN and OUT.png");
    const int steps = o.get("steps").empty() ? 40 : (int)parseCount(o.get("steps"), "--steps", 0, 10000);
    EditorSession session(o.positional[0], EditorSession::Placement::Child, parseZoom(o.get("zoom")));
    selectProgram(session.host(), o.get("program"));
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
    std::printf(
        "editor-cycle: %ld cycles, %d without a window, %d stale windows, open files %d -> %d, "
        "resident memory %ld -> %ld kB\n",
        cycles, missing, stale, filesBefore, filesAfter, memoryBefore, memoryAfter);
    return stale == 0 && missing == 0 && filesAfter <= filesBefore ? 0 : 1;
}

// ---- play-editor ----

constexpr int kPlayRate = 44100;
constexpr int kPlayBlock = 441;             // 10 ms of audio: a typical host's callback size
constexpr long kPlayPeriodNs = 10'000'000;  // wall time of one block, and the editor's idle interval

// The monotonic clock is not moved by changes to the system time, so pacing does not jump when the
// clock is set.
timespec monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// Carries nanoseconds into seconds, as clock_nanosleep refuses a tv_nsec of a full second or more:
// 0.995 s plus 10 ms becomes tv_sec 1 and tv_nsec 5,000,000.
timespec later(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
    return t;
}

// Sleeps until t; returns at once when t has passed.
void sleepUntil(const timespec& t) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}

// The range test is written as a negation so that "nan", which strtod accepts, fails it too.
double parseSeconds(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !(v >= 0.1 && v <= 600.0))
        throw UsageProblem("--seconds must be a number within 0.1..600, not \"" + text + "\"");
    return v;
}

// Plays the plug-in in real time on a thread of its own, as a host's audio
// callback does: every 10 ms of wall time one block of 441 frames, with an
// empty event list before it (the on-screen keyboard is the only player). A
// block that comes late is followed at once by the next, so the audio keeps
// pace with the clock. The stereo result goes into a recording sized up
// front; nothing is allocated while playing.
class RealTimePlayer {
public:
    // The player keeps a reference, so host must outlive it. The recording holds two floats for
    // each frame: 10 s at 44100 Hz is 441,000 frames and 882,000 floats.
    RealTimePlayer(host::PluginHost& host, long long frames)
        : host_(host), total_(frames), recording_((std::size_t)frames * 2, 0.0f) {}
    // Destroying a std::thread that is still joinable ends the program, so an exception in the
    // main loop must join here as well. Nothing tells the thread to stop early, so this waits for
    // the rest of the playback.
    ~RealTimePlayer() { join(); }

    // Main thread.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Main thread: waits until every frame is played.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Any thread.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    long long framesPlayed() const { return played_.load(std::memory_order_acquire); }
    // Main thread, after join: interleaved left and right.
    const std::vector<float>& recording() const { return recording_; }
    long long frames() const { return total_; }

private:
    // The audio thread: touches only the host's audio members (events,
    // buffers, transport) and the recording.
    void run() {
        const std::vector<host::MidiMessage> none;
        const int outs = host_.numOutputs();
        timespec due = monotonicNow();
        for (long long start = 0; start < total_; start += kPlayBlock) {
            // The last block may be shorter: 5424 frames are 12 blocks of 441 and one of 132.
            const int frames = (int)std::min<long long>(kPlayBlock, total_ - start);
            host_.sendMidi(none);
            host_.process(frames);
            const float* left = host_.output(0);
            // With a single output, the left channel is used for both sides.
            const float* right = host_.output(outs > 1 ? 1 : 0);
            float* out = recording_.data() + 2 * start;
            for (int i = 0; i < frames; ++i) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
            // Published after the block's samples are stored, so the count never runs ahead of the
            // recording.
            played_.store(start + frames, std::memory_order_release);
            // The next deadline follows from the previous one and not from the present time, so
            // small delays do not add up: block 100 is due one second after the start.
            due = later(due, kPlayPeriodNs);
            sleepUntil(due);
        }
        // Set after the last sleep, so the editor goes on idling until the final block's time has
        // passed.
        finished_.store(true, std::memory_order_release);
    }

    host::PluginHost& host_;
    const long long total_;
    std::vector<float> recording_;
    std::atomic<long long> played_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

void writeStereoWav(const std::string& path, const std::vector<float>& interleaved, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw CommandError("cannot write " + path + ": " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);  // no time of writing in the file
    const sf_count_t frames = (sf_count_t)(interleaved.size() / 2);
    const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    const int closed = sf_close(file);
    if (written != frames || closed != 0) throw CommandError("cannot finish " + path);
}

// One automation, or the begin or end of an edit, that the plug-in reported,
// with the number of frames the audio thread had played when the host saw
// it (at most one idle interval later).
struct StampedAutomation {
    enum Kind { kAutomate, kBeginEdit, kEndEdit, kSizeWindow } kind;
    int index;    // the parameter; for a size request the width
    float value;  // the value; for a size request the height
    long long frame;
    bool granted = false;
};

int commandPlayEditor(int argc, char** argv) {
    const Options o = parseOptions(argc, argv, {"program", "seconds", "zoom"}, {"verbose"});
    if (o.positional.size() != 2) throw UsageProblem("play-editor needs PLUGIN and OUT.wav");
    const bool verbose = o.has("verbose");
    const std::string& outPath = o.positional[1];
    const double seconds = o.get("seconds").empty() ? 10.0 : parseSeconds(o.get("seconds"));
    EditorSession session(o.positional[0], EditorSession::Placement::TopLevel, parseZoom(o.get("zoom")));
    host::PluginHost& h = session.host();
    if (h.numOutputs() <= 0) throw CommandError("the plug-in has no audio outputs");
    h.setSampleRate(kPlayRate);
    h.setBlockSize(kPlayBlock);
    selectProgram(h, o.get("program"));
    // A path that cannot be written fails before anything plays.
    if (FILE* probe = std::fopen(outPath.c_str(), "wb"))
        std::fclose(probe);
    else
        throw CommandError("cannot write " + outPath + ": " + std::strerror(errno));

    std::vector<float> before((std::size_t)h.numParams());
    for (int i = 0; i < h.numParams(); ++i) before[(std::size_t)i] = h.getParameter(i);
    h.resume();
    h.clearAutomationLog();
    session.openEditor();

    // The editor reports automation and edits from inside its idle call, so
    // the logs grow on this thread only and are read here between idle
    // calls, each edit in its place among the automations.
    std::vector<StampedAutomation> log;
    std::size_t automations = 0, edits = 0, sizes = 0;
    auto collect = [&](long long frame) {
        const auto& reported = h.automationLog();
        const auto& edited = h.editLog();
        const auto& sized = h.sizeRequests();
        auto automationsUpTo = [&](std::size_t end) {
            for (; automations < end && automations < reported.size(); ++automations)
                log.push_back(
                    {StampedAutomation::kAutomate, reported[automations].index, reported[automations].value, frame});
        };
        // Edits and size requests in the order they came, each among the
        // automations.
        while (edits < edited.size() || sizes < sized.size()) {
            const bool edit = sizes >= sized.size() ||
                              (edits < edited.size() && edited[edits].automations <= sized[sizes].automations);
            if (edit) {
                const host::EditRecord& e = edited[edits++];
                automationsUpTo(e.automations);
                log.push_back(
                    {e.begin ? StampedAutomation::kBeginEdit : StampedAutomation::kEndEdit, e.index, 0.0f, frame});
            } else {
                const host::SizeRequest& r = sized[sizes++];
                automationsUpTo(r.automations);
                log.push_back({StampedAutomation::kSizeWindow, r.width, (float)r.height, frame, r.granted});
            }
        }
        automationsUpTo(reported.size());
    };
    RealTimePlayer player(h, std::llround(seconds * kPlayRate));
    player.start();
    timespec due = monotonicNow();
    while (!player.finished()) {
        session.idle();
        collect(player.framesPlayed());
        due = later(due, kPlayPeriodNs);
        sleepUntil(due);
    }
    player.join();
    session.closeEditor();
    collect(player.frames());
    h.suspend();
    writeStereoWav(outPath, player.recording(), kPlayRate);

    double peak = 0.0;
    for (float v : player.recording()) peak = std::max(peak, (double)std::fabs(v));
    std::printf("play-editor: %s, %.2f s at %d Hz, program %d \"%s\", peak %.4f, %zu automations\n", outPath.c_str(),
                (double)player.frames() / kPlayRate, kPlayRate, h.program(), h.currentProgramName().c_str(), peak,
                automations);
    for (const StampedAutomation& a : log) {
        if (a.kind == StampedAutomation::kSizeWindow) {
            std::printf("size-window %d %d %s frame=%lld\n", a.index, (int)a.value, a.granted ? "granted" : "refused",
                        a.frame);
            continue;
        }
        const std::string name = h.parameterName(a.index);
        if (a.kind == StampedAutomation::kAutomate)
            std::printf("automate %d %g %s frame=%lld\n", a.index, a.value, name.c_str(), a.frame);
        else if (verbose)
            std::printf("%s %d %s frame=%lld\n", a.kind == StampedAutomation::kBeginEdit ? "begin-edit" : "end-edit",
                        a.index, name.c_str(), a.frame);
    }
    for (int i = 0; i < h.numParams(); ++i) {
        const float now = h.getParameter(i);
        if (now != before[(std::size_t)i])
            std::printf("final %d %s %g (was %g)\n", i, h.parameterName(i).c_str(), now, before[(std::size_t)i]);
    }
    return 0;
}

}  // namespace

// A null or foreign command returns -1 without printing anything, so the caller can handle it
// otherwise.
int runEditorCommand(const char* command, int argc, char** argv) {
    const std::string c = command ? command : "";
    if (c != "snapshot" && c != "editor-cycle" && c != "play-editor") return -1;
    // UsageProblem is itself a std::exception, so its handler must stand first or bad command
    // lines would return 1. By the time a handler runs, unwinding has destroyed the session, which
    // closes an open editor.
    try {
        if (c == "play-editor") return commandPlayEditor(argc, argv);
        return c == "snapshot" ? commandSnapshot(argc, argv) : commandEditorCycle(argc, argv);
    } catch (const UsageProblem& e) {
        std::fprintf(stderr, "tessarine-host %s: %s\nusage:\n%s", c.c_str(), e.what(), kEditorCommandsUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessarine-host %s: %s\n", c.c_str(), e.what());
        return 1;
    }
}
