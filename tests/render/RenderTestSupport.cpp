/*
 * Launches the renderer binary as a child process and prepares, reads back and compares the files
 * it works on. A launch builds a list of posix_spawn file actions for the child's standard
 * descriptors and passes it to one shared helper, which starts the child and destroys the list.
 * Captured output goes to files in a temporary directory, or through a pseudo-terminal, rather
 * than through pipes that would need draining in parallel. Audio passes through libsndfile as
 * interleaved floats, while a separate path drives the plug-in's processor in this process, giving
 * a reference to compare bit for bit.
 */
#include "RenderTestSupport.h"

#include "Render.h"

#include <algorithm>
#include <cstring>
#include <sndfile.h>
#include <fcntl.h>
#include <fstream>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>
#endif
#include <random>
#include <csignal>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace ondrel::render::test
{
namespace
{
// The returned pointers refer to the strings in `storage`, so the caller must keep it alive and
// unchanged until the spawn is done. Two arguments give four pointers: the binary, both arguments
// and the closing null.
std::vector<char*> argv(const std::vector<std::string>& arguments, std::vector<std::string>& storage)
{
    storage.clear();
    storage.emplace_back(ONDREL_RENDER_BINARY);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // Pointers are taken only after the last insertion, because growing the vector moves its
    // strings, and a short string may keep its characters inside the object itself.
    for (auto& s : storage)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the renderer with the descriptors the actions arrange, and destroys the actions.
pid_t spawnRenderer(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions)
{
    std::vector<std::string> storage;
    auto pointers = argv(arguments, storage);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, and it takes the path as
    // given, without searching PATH.
    const auto spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    // Destroyed before the result is checked, so the throwing path releases the actions too.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + storage[0]);
    return pid;
}

// Folds both ways of ending into one number, as shells do: a normal exit gives its own code, and
// death by signal 15 gives 128 + 15 = 143. A wait interrupted by a signal handler is repeated.
int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
} // namespace

TempDir::TempDir()
{
    // Seeded once and shared by all instances, so successive directories get different names. The
    // generator has no lock, so directories must not be constructed on several threads at once.
    static std::mt19937_64 random { std::random_device {}() };
    for (;;)
    {
        root = std::filesystem::temp_directory_path() / ("ondrel-render-test-" + std::to_string(random()));
        // Returns false if a directory of that name already exists, which leads to another try
        // with a new number; other errors throw, so the loop does not spin on an unwritable
        // temporary directory.
        if (std::filesystem::create_directory(root))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken away write permission on the directory, and its entries could not be
    // removed then. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, so sorting is what lets tests compare against
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

Run runRenderer(const std::vector<std::string>& arguments, bool stderrIsTerminal)
{
    // Holds the captured output until it has been read into the result, and is removed when the
    // function returns.
    TempDir capture;
    const auto outPath = capture.path("stdout");
    const auto errPath = capture.path("stderr");

    int master = -1;
    int slave = -1;
    if (stderrIsTerminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added; an open action places the file
    // directly on the given descriptor number.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrIsTerminal)
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const auto pid = spawnRenderer(arguments, actions);

    Run run;
    // The parent's copy of the slave is closed first, since the master would not report the end
    // while it stayed open. Reading comes before waiting: a child blocked on a full terminal
    // buffer would never exit.
    if (stderrIsTerminal)
    {
        ::close(slave);
        char buffer[4096];
        for (;;)
        {
            // The bytes arrive as the terminal delivers them, so with the usual output processing
            // a newline comes out as "\r\n".
            const auto got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                run.err.append(buffer, static_cast<std::size_t>(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child has closed its end
        }
        ::close(master);
    }
    // The files are read only after the child has ended, when it can write nothing more to them.
    run.exitCode = waitFor(pid);
    run.out = readBytes(outPath);
    // In terminal mode no action creates the stderr file, and `run.err` was already filled from
    // the master.
    if (! stderrIsTerminal)
        run.err = readBytes(errPath);
    return run;
}

// The child's stdout and stderr go to files, so it cannot block on output while this side is still
// writing its input; that is why feeding and capturing need no second thread.
Run runRendererFeeding(const std::vector<std::string>& arguments, const std::string& input)
{
    TempDir capture;
    const auto outPath = capture.path("stdout");
    const auto errPath = capture.path("stderr");
    int feed[2];
    if (::pipe(feed) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes stdin, then the child drops both original pipe descriptors. If it kept
    // the write end, its own stdin would never reach end of file.
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[0]);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // The actions are already destroyed when spawnRenderer throws, which leaves just the two pipe
    // ends to close here.
    try
    {
        pid = spawnRenderer(arguments, actions);
    }
    catch (...)
    {
        ::close(feed[0]);
        ::close(feed[1]);
        throw;
    }
    ::close(feed[0]);
    // Written in pieces, as a stream arrives; a reader that stops early only ends the writing.
    std::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a pipe whose reader has gone returns -1 instead of killing
    // the test process. The setting is process-wide and is not restored afterwards.
    for (std::size_t done = 0; done < input.size();)
    {
        // A write may take less than offered, so `done` advances by what was accepted. If whole
        // pieces are taken, 10000 bytes go out as 4096, 4096 and 1808.
        const auto put = ::write(feed[1], input.data() + done, std::min<std::size_t>(input.size() - done, 4096));
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    ::close(feed[1]);

    Run run;
    // The write end must be closed by now: a renderer reading to the end of its input would
    // otherwise wait for more while this side waits for it.
    run.exitCode = waitFor(pid);
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    return run;
}

// With all three descriptors on /dev/null the child cannot stall on unread output, and no capture
// directory has to outlive this call.
pid_t startRenderer(const std::vector<std::string>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    return spawnRenderer(arguments, actions);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool hasPartialFiles(const std::filesystem::path& directory)
{
    std::error_code error;
    // With the error_code overload a directory that cannot be opened yields an empty range, hence
    // false. The marker may stand anywhere in the name, so "a.partial-7" matches as well.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (contains(entry.path().filename().string(), ".partial"))
            return true;
    return false;
}

Interruption interruptWhileWriting(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                                   int signalNumber)
{
    Interruption interruption;
    const auto pid = startRenderer(arguments);
    // Looks before it sleeps, so a file already present costs no delay; 2000 rounds of 5 ms make
    // up the 10 s limit. The signal is sent even if nothing appeared, and `sawPartial` tells the
    // caller which case it was.
    for (int i = 0; i < 2000 && ! interruption.sawPartial; ++i)
    {
        interruption.sawPartial = hasPartialFiles(directory);
        if (! interruption.sawPartial)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, signalNumber);
    // The child is reaped only here, so its pid could not have been reused by the time of the
    // kill, even if it had already exited. The raw status keeps death by signal distinct from an
    // exit code.
    while (::waitpid(pid, &interruption.status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return interruption;
}

void writeAudio(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate, int bits,
                FileFormat format)
{
    const int container = format == FileFormat::wav ? SF_FORMAT_WAV : (format == FileFormat::aiff ? SF_FORMAT_AIFF : SF_FORMAT_FLAC);
    // Any depth other than 16 or 24 selects float. FLAC has no float encoding, so that pair fails
    // in sf_open and writeSndfile throws.
    const int encoding = bits == 16 ? SF_FORMAT_PCM_16 : (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    // libsndfile keeps container and encoding in separate bits of one format value, so they
    // combine with OR.
    writeSndfile(path, samples, sampleRate, container | encoding);
}

void writeSndfile(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate, int format)
{
    SF_INFO info {};
    // libsndfile stores whole rates; a fraction is cut off, so 44100.5 becomes 44100.
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = samples.getNumChannels();
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // libsndfile wants frames with their channels side by side, while the buffer holds one array
    // per channel. In stereo, channel 1 of frame 3 goes to index 3 * 2 + 1 = 7.
    std::vector<float> interleaved(static_cast<std::size_t>(samples.getNumSamples() * samples.getNumChannels()));
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            interleaved[static_cast<std::size_t>(i * samples.getNumChannels() + ch)] = samples.getSample(ch, i);
    // Integer and lossy encodings take floats in -1 .. 1 as they come; clipping is ours to avoid.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The "writef" form counts frames, not single values, so the result compares directly with the
    // number of samples per channel.
    const auto written = sf_writef_float(file, interleaved.data(), samples.getNumSamples());
    sf_close(file);
    if (written != samples.getNumSamples())
        throw std::runtime_error("cannot write " + path);
}

Audio readAudio(const std::string& path)
{
    // The format field must be zero when a file is opened for reading; libsndfile then fills in
    // the rest from the header.
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.sampleRate = info.samplerate;
    const auto subtype = info.format & SF_FORMAT_SUBMASK;
    audio.format = info.format;
    audio.floatingPoint = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Every subtype not named here is reported as 32, companded and other lossy ones included;
    // `format` tells them apart.
    audio.bitsPerSample = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : subtype == SF_FORMAT_DOUBLE ? 64 : 32;
    audio.samples.setSize(info.channels, static_cast<int>(info.frames));
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    // Integer samples are scaled to the range -1 to 1 by default, so a 16-bit value of 16384 reads
    // as 0.5.
    const auto got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
        throw std::runtime_error("cannot read all of " + path);
    for (int ch = 0; ch < info.channels; ++ch)
        for (int i = 0; i < audio.samples.getNumSamples(); ++i)
            audio.samples.setSample(ch, i, interleaved[static_cast<std::size_t>(i * info.channels + ch)]);
    return audio;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file can be
    // read as soon as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

juce::AudioBuffer<float> testSignal(int numChannels, int numSamples, double sampleRate, float peak)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    // The fixed seed makes repeated calls identical. One generator runs through the channels in
    // turn, so the noise in channel 1 depends on how many samples channel 0 used.
    juce::Random random(1234);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            // The weights 0.5, 0.3 and 0.2 add up to 1, which keeps the magnitude within `peak`.
            // Channel 0 carries 220 Hz and channel 1 carries 440 Hz, so swapped or duplicated
            // channels show up.
            const double v = 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * (ch + 1) * t)
                             + 0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 3150.0 * t + ch)
                             + 0.2 * (random.nextDouble() * 2.0 - 1.0);
            buffer.setSample(ch, i, static_cast<float>(peak * v));
        }
    return buffer;
}

juce::AudioBuffer<float> processDirectly(const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                         bool compensateLatency,
                                         const std::function<void(juce::AudioProcessor&)>& configure)
{
    auto processor = createProcessor();
    // Runs before the layout is set and before prepareToPlay, so preparation already sees the
    // configured parameters.
    if (configure)
        configure(*processor);

    const int numChannels = input.getNumChannels();
    // Any count but one selects stereo, so the input must have one or two channels for the blocks
    // to match the layout.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (! processor->setBusesLayout(layout))
        throw std::runtime_error("layout refused");
    processor->setNonRealtime(true); // as an offline host does
    // prepareToPlay does not store these values in the base class itself; without this call
    // getSampleRate and getBlockSize would not report them.
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);

    juce::MidiBuffer midi;
    // Each block refers to the stream's own memory, so processing happens in place. 1000 samples
    // at a block size of 512 run as 512 and 488. Processor state carries over from one call to the
    // next.
    const auto runBlocks = [&](juce::AudioBuffer<float>& stream) {
        for (int start = 0; start < stream.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, stream.getNumSamples() - start);
            juce::AudioBuffer<float> block(stream.getArrayOfWritePointers(), numChannels, start, n);
            processor->processBlock(block, midi);
        }
    };

    juce::AudioBuffer<float> silence(numChannels, static_cast<int>(prerollLength(sampleRate)));
    silence.clear();
    runBlocks(silence);

    // Read after preparation, since a processor commonly sets its latency there.
    const int latency = compensateLatency ? processor->getLatencySamples() : 0;
    // The extra zeros push the delayed tail out. With 1000 samples and a latency of 64 the stream
    // is 1064 long, and output samples 64 to 1063 are kept.
    juce::AudioBuffer<float> stream(numChannels, input.getNumSamples() + latency);
    stream.clear();
    for (int ch = 0; ch < numChannels; ++ch)
        stream.copyFrom(ch, 0, input, ch, 0, input.getNumSamples());
    runBlocks(stream);

    juce::AudioBuffer<float> output(numChannels, input.getNumSamples());
    for (int ch = 0; ch < numChannels; ++ch)
        output.copyFrom(ch, 0, stream, ch, latency, input.getNumSamples());
    return output;
}

float parameterFromState(const std::string& stateFile, const char* id)
{
    const auto blob = readBytes(stateFile);
    auto processor = createProcessor();
    processor->setStateInformation(blob.data(), static_cast<int>(blob.size()));
    // A plain AudioProcessorParameter has neither an ID nor a range, so the cast skips those.
    // getValue is normalised to 0..1, and convertFrom0to1 turns it into the parameter's own units.
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged->convertFrom0to1(ranged->getValue());
    throw std::runtime_error(std::string("no parameter ") + id);
}

juce::var parseJson(const std::string& text)
{
    juce::var result;
    // The text is taken as a C string, so parsing stops at an embedded null byte.
    if (juce::JSON::parse(juce::String::fromUTF8(text.c_str()), result).failed())
        throw std::runtime_error("not JSON: " + text);
    return result;
}
// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
// match. Channels are searched one after another, so the result is the first difference in the
// lowest differing channel, not the earliest in time. The printed values have six decimals and can
// look equal.
std::string firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return "shape " + std::to_string(a.getNumChannels()) + "x" + std::to_string(a.getNumSamples()) + " vs "
               + std::to_string(b.getNumChannels()) + "x" + std::to_string(b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp(a.getReadPointer(ch) + i, b.getReadPointer(ch) + i, sizeof(float)) != 0)
                return "channel " + std::to_string(ch) + " sample " + std::to_string(i) + ": "
                       + std::to_string(a.getSample(ch, i)) + " vs " + std::to_string(b.getSample(ch, i));
    return {};
}

} // namespace ondrel::render::test
