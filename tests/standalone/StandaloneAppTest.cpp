// The standalone app: its saved audio setup rule and its audio settings dialog in this program,
// and the built app run as a user runs it (its command line; quitting on SIGTERM and SIGINT).

#include "AudioSetup.h"
#include "StandaloneWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace standalone = ondrel::standalone;

// A saved setup counts only when it names a device type and a device.
TEST(StandaloneAudioSetup, EmptyOrUnusableSavedSetupsCountAsNoneSaved)
{
    struct Case
    {
        const char* what;
        std::optional<juce::String> saved; // nothing: no key at all
        bool usable;
    };
    const Case cases[] {
        { "no key", std::nullopt, false },
        { "empty, as saved while the framework's default device was in use", juce::String(), false },
        { "not XML", "garbage", false },
        { "another element", "<OTHER deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>", false },
        { "no device type", "<DEVICESETUP audioOutputDeviceName=\"system\"/>", false },
        { "a device type but no device", "<DEVICESETUP deviceType=\"ALSA\"/>", false },
        { "JACK, system client", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>", true },
        { "ALSA, output only", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\"/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::PropertySet settings;
        if (c.saved)
            settings.setValue("audioSetup", *c.saved);
        EXPECT_EQ(standalone::hasUsableAudioSetup(settings), c.usable);
    }
}

// Every label and button text under a component.
void collectTexts(juce::Component& component, juce::StringArray& texts)
{
    if (auto* label = dynamic_cast<juce::Label*>(&component))
        texts.add(label->getText());
    if (auto* button = dynamic_cast<juce::Button*>(&component))
        texts.add(button->getButtonText());
    for (auto* child : component.getChildren())
        collectTexts(*child, texts);
}

juce::DialogWindow* openDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            return dialog;
    return nullptr;
}

// The audio settings, from the Options menu and from the muted-input notice, offer the audio
// device and the input mute, and no MIDI inputs (the processor takes no MIDI).
TEST(StandaloneWindow, AudioSettingsOfferNoMidiInputs)
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    standalone::Window window("Ondrel test", nullptr, {});
    window.pluginHolder->getMuteInputValue().setValue(true); // the notice shows
    window.setVisible(true);

    const std::vector<std::pair<const char*, std::function<void()>>> ways {
        { "the Options menu", [&] { window.handleMenuResult(1); } },
        { "the notice's button", [&]
          {
              std::function<juce::Button*(juce::Component&)> find = [&](juce::Component& c) -> juce::Button*
              {
                  if (auto* b = dynamic_cast<juce::Button*>(&c); b != nullptr && b->isShowing() && b->getButtonText() == "Settings...")
                      return b;
                  for (auto* child : c.getChildren())
                      if (auto* found = find(*child))
                          return found;
                  return nullptr;
              };
              auto* button = find(window);
              ASSERT_NE(button, nullptr) << "no Settings... button on show";
              button->triggerClick();
          } },
    };
    for (const auto& [what, open] : ways)
    {
        SCOPED_TRACE(what);
        open();
        juce::DialogWindow* dialog = nullptr;
        for (int i = 0; i < 200 && (dialog = openDialog()) == nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_NE(dialog, nullptr) << "no dialog opened";
        juce::StringArray texts;
        collectTexts(*dialog, texts);
        EXPECT_TRUE(texts.contains("Audio device type:")) << texts.joinIntoString(" | ").toStdString();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.startsWith("Mute audio input"); }));
        EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.containsIgnoreCase("MIDI"); }))
            << texts.joinIntoString(" | ").toStdString();
        delete dialog;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A new directory to be the app's home, with an ALSA device that opens on any machine (a null
// sink listed among the devices, so that ALSA has a device to choose too), removed at the end.
struct Home
{
    Home()
    {
        path = juce::File::createTempFile("ondrel-home").getFullPathName().toStdString();
        juce::File(path).createDirectory();
        std::ofstream(path + "/.asoundrc") << "pcm.ondrel_test_sink {\n    type null\n    hint {\n        show on\n"
                                               "        description \"Ondrel test sink\"\n    }\n}\n";
    }
    ~Home() { juce::File(path).deleteRecursively(); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    std::string settings() const { return readFile(path + "/.config/Ondrel.settings"); }
    // What the app has written in it (its own output files and the ALSA file aside).
    std::string written() const
    {
        std::string names;
        for (const auto& f : juce::File(path).findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (! f.getFileName().startsWith("output-") && f.getFileName() != ".asoundrc")
                names += f.getFileName().toStdString() + " ";
        return names;
    }

    std::string path;
};

// The end of a process as waitpid reports it, and what it wrote.
struct Run
{
    int status = -1;
    std::string out, err;
};

// A program started with these arguments and the environment of this one, HOME set to home,
// DISPLAY as given (unset if empty), JACK never started by a client; its standard output and
// error into files in home.
class Process
{
public:
    Process(const std::string& program, const std::vector<std::string>& arguments, const Home& homeIn, const std::string& display)
        : home(homeIn), name(juce::File(program).getFileName().toStdString() + "-" + std::to_string(++counter))
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("JACK_NO_START_SERVER=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + home.path);
        env.push_back("JACK_NO_START_SERVER=1");
        if (! display.empty())
            env.push_back("DISPLAY=" + display);

        std::vector<std::string> argv { program };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argp, envp;
        for (auto& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, outputFile("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, outputFile("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started = posix_spawnp(&pid, argp[0], &files, nullptr, argp.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&files);
    }

    // Still running: asked to end (SIGTERM), and killed when it has not within ten seconds.
    ~Process()
    {
        if (! started || finished)
            return;
        ::kill(pid, SIGTERM);
        if (! wait(std::chrono::seconds(10)))
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the process to end, at most the given time; nothing if it has not.
    std::optional<Run> wait(std::chrono::milliseconds limit)
    {
        if (finished)
            return ended;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished = true;
        ended = Run { status, readFile(outputFile("out")), readFile(outputFile("err")) };
        return ended;
    }

    const Home& home;
    const std::string name;
    pid_t pid = 0;
    bool started = false;
    bool finished = false;

private:
    std::string outputFile(const char* which) const { return home.path + "/output-" + name + "." + which; }
    std::optional<Run> ended;
    static inline int counter = 0;
};

// The built app, or the one ONDREL_TEST_STANDALONE_APP names (an installed one, say).
std::string appProgram()
{
    const char* other = std::getenv("ONDREL_TEST_STANDALONE_APP");
    return other != nullptr ? other : ONDREL_STANDALONE_APP;
}

// Polls until the condition holds, at most the given time.
bool within(std::chrono::seconds limit, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The command line is answered before any device or window is opened: with no display, the
// answer comes on standard output, nothing on standard error, and nothing is written in home.
TEST(StandaloneApp, HelpAndVersionAnswerWithoutAudioOrWindow)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        const char* out; // the start of standard output
        const char* err; // the start of standard error
    };
    const Case cases[] {
        { { "--help" }, 0, "Usage: Ondrel [--help | --version]\n", "" },
        { { "-h" }, 0, "Usage: Ondrel [--help | --version]\n", "" },
        { { "--version" }, 0, "Ondrel " ONDREL_VERSION "\n", "" },
        { { "--frobnicate" }, 2, "", "Ondrel: unknown argument '--frobnicate'\nUsage:" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.front());
        const Home home;
        Process app(appProgram(), c.arguments, home, "");
        ASSERT_TRUE(app.started);
        const auto run = app.wait(std::chrono::seconds(60));
        ASSERT_TRUE(run.has_value()) << "still running after a minute";
        ASSERT_TRUE(WIFEXITED(run->status));
        EXPECT_EQ(WEXITSTATUS(run->status), c.status) << run->err;
        EXPECT_EQ(run->out.rfind(c.out, 0), 0u) << run->out;
        if (std::string(c.err).empty())
            EXPECT_EQ(run->err, "");
        else
            EXPECT_EQ(run->err.rfind(c.err, 0), 0u) << run->err;
        EXPECT_EQ(home.written(), "") << "written in home";
    }
}

// The process that made the window, as the window says (_NET_WM_PID, which the framework
// sets), or 0.
long windowPid(Display* display, ::Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return pid;
}

// Whether a window of this process (a top-level one, or one the window manager has framed)
// has this title.
bool hasWindowTitled(Display* display, ::Window window, const std::string& title, pid_t pid, int depth = 0)
{
    XTextProperty name {}; // the framework sets it as UTF-8, which XFetchName does not return
    if (XGetWMName(display, window, &name) != 0 && name.value != nullptr)
    {
        const bool same = name.format == 8 && title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
        if (same && windowPid(display, window) == pid)
            return true;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (depth > 3 || XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && ! found; ++i)
        found = hasWindowTitled(display, children[i], title, pid, depth + 1);
    if (children != nullptr)
        XFree(children);
    return found;
}

// SIGTERM (a desktop logging out) and SIGINT (Ctrl-C in a terminal) quit the app as its close
// button does: exit status 0, the plug-in's state and the audio setup saved in the settings.
TEST(StandaloneApp, TerminationSignalsQuitAndSaveAsTheCloseButtonDoes)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display: run under scripts/with-display.sh";
    Display* connection = XOpenDisplay(display);
    ASSERT_NE(connection, nullptr);
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE(strsignal(signal));
        const Home home;
        Process app(appProgram(), {}, home, display);
        ASSERT_TRUE(app.started);
        const std::string title = "Ondrel " ONDREL_VERSION;
        ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return hasWindowTitled(connection, DefaultRootWindow(connection), title, app.pid) || app.wait(std::chrono::milliseconds(0)); }))
            << "no window titled " << title << " after a minute";
        ASSERT_FALSE(app.wait(std::chrono::milliseconds(0)).has_value()) << "ended before its window showed";

        ASSERT_EQ(::kill(app.pid, signal), 0);
        const auto run = app.wait(std::chrono::seconds(60));
        ASSERT_TRUE(run.has_value()) << "still running a minute after the signal";
        EXPECT_TRUE(WIFEXITED(run->status)) << "ended by signal " << (WIFSIGNALED(run->status) ? WTERMSIG(run->status) : 0);
        EXPECT_EQ(run->status, 0) << "exit status " << WEXITSTATUS(run->status);
        const auto settings = home.settings();
        EXPECT_NE(settings.find("name=\"filterState\""), std::string::npos) << settings;
        EXPECT_NE(settings.find("name=\"audioSetup\""), std::string::npos) << settings;
    }
    XCloseDisplay(connection);
}
} // namespace

namespace
{
// The ports on the JACK server that JACK_DEFAULT_SERVER names, one a line (jack_lsp's list).
std::string jackPorts(const Home& home)
{
    Process list("jack_lsp", {}, home, "");
    const auto run = list.wait(std::chrono::seconds(20));
    return run ? run->out : std::string();
}

bool hasJackPort(const Home& home, const std::string& port)
{
    const auto ports = jackPorts(home);
    return ("\n" + ports).find("\n" + port + "\n") != std::string::npos;
}
// The JACK server name this build tree's tests use: the same on every run from the same folder,
// so that a server a killed run left behind is found and stopped, and its slot in JACK's
// machine-wide table of servers is taken again instead of a new one.
std::string jackServerName(const std::string& purpose)
{
    const auto folder = std::filesystem::current_path().string();
    return "ondrel-" + std::to_string(std::hash<std::string> {}(folder) % 1000000007u) + "-" + purpose;
}

// Stops every jackd whose arguments hold "-n NAME" (a server an earlier run left behind).
void stopJackServerNamed(const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const auto pidText = entry.path().filename().string();
        if (pidText.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            args.push_back(arg);
        if (args.empty() || std::filesystem::path(args[0]).filename() != "jackd")
            continue;
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-n" && args[i + 1] == name)
            {
                const auto pid = static_cast<pid_t>(std::stol(pidText));
                ::kill(pid, SIGTERM);
                (void) within(std::chrono::seconds(10), [&] { return ::kill(pid, 0) != 0; });
                ::kill(pid, SIGKILL);
            }
    }
}
} // namespace

// With a JACK server running, the app opens it on the first start; closed and started again,
// it opens it again: what it saved while on a device it chose itself is no setup of the user's.
// (An ALSA device opens too, so that the framework's own default would be ALSA.)
TEST(StandaloneApp, StartedAgainItOpensTheRunningJackServerAgain)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display: run under scripts/with-display.sh";
    const std::string server = jackServerName("restart");
    stopJackServerNamed(server);
    ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    {
        const Home home;
        Process jackd("jackd", { "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024", "-C", "2", "-P", "2" }, home, "");
        ASSERT_TRUE(jackd.started) << "no jackd";
        ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return hasJackPort(home, "system:playback_1"); }))
            << "the JACK server did not start";

        for (const char* start : { "first start", "started again" })
        {
            SCOPED_TRACE(start);
            Process app(appProgram(), {}, home, display);
            ASSERT_TRUE(app.started);
            EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return hasJackPort(home, "Ondrel:out_1") || app.wait(std::chrono::milliseconds(0)); }))
                << "the app is not on the JACK server; its settings:\n" << home.settings();
            ASSERT_FALSE(app.wait(std::chrono::milliseconds(0)).has_value()) << "the app ended by itself";
            ASSERT_EQ(::kill(app.pid, SIGINT), 0);
            const auto run = app.wait(std::chrono::seconds(60));
            ASSERT_TRUE(run.has_value()) << "still running a minute after the signal";
            EXPECT_EQ(run->status, 0);
        }
    }
    ::unsetenv("JACK_DEFAULT_SERVER");
}
