#include "AudioFiles.h"

#include "ExitCodes.h"
#include "Quantiser.h"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::render
{
namespace
{
std::string path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::string systemError(int error)
{
    return std::strerror(error);
}

std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

juce::File temporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return juce::File(juce::String::fromUTF8(tmp != nullptr && *tmp != 0 ? tmp : "/tmp"));
}

// What a whole decode of a FLAC file says about it. libsndfile's decoder neither checks the MD5
// signature of the audio nor complains about a file that ends at a frame boundary before its
// STREAMINFO's length; libFLAC, decoding it all once before the render, tells.
struct FlacCheck
{
    std::uint64_t declaredSamples = 0; // from STREAMINFO; 0 if the encoder did not know
    std::uint64_t decodedSamples = 0;
    bool frameErrors = false;
    bool md5Matches = true;
    bool decodedToTheEnd = false;
};

FlacCheck checkFlac(int descriptor)
{
    FlacCheck check;
    // A description of the file of its own, so that the check does not move libsndfile's offset.
    FILE* stream = std::fopen(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), "rb");
    if (stream == nullptr)
        return check;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        std::fclose(stream);
        return check;
    }
    FLAC__stream_decoder_set_md5_checking(decoder, true);

    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* client) {
        static_cast<FlacCheck*>(client)->decodedSamples += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacCheck*>(client)->declaredSamples = block->data.stream_info.total_samples;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        static_cast<FlacCheck*>(client)->frameErrors = true;
    };

    // The decoder owns the stream from here and closes it.
    if (FLAC__stream_decoder_init_FILE(decoder, stream, write, metadata, error, &check) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        check.decodedToTheEnd = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0
                                && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        check.md5Matches = FLAC__stream_decoder_finish(decoder) != 0; // false only for a wrong MD5 signature
    }
    FLAC__stream_decoder_delete(decoder);
    return check;
}

// libsndfile reads a file whose size fields claim more data than there is up to the end of the
// data, and notes each such field in its log as "NAME : claimed (should be actual)". A claim of a
// streaming placeholder (0xFFFFFFFF, or sox's 0x7FFFF000-ish) means the writer did not
// know the size; any other claim above the actual size means the file was cut short.
bool logShowsTruncation(const std::string& log)
{
    constexpr unsigned long long placeholder = (1ull << 31) - (1ull << 16);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        const auto marker = line.find("(should be ");
        const auto colon = line.find(" : ");
        if (marker == std::string::npos || colon == std::string::npos || colon > marker)
            continue;
        const auto claimed = std::strtoull(line.c_str() + colon + 3, nullptr, 10);
        const auto actual = std::strtoull(line.c_str() + marker + 11, nullptr, 10);
        if (claimed > actual && claimed < placeholder)
            return true;
    }
    return false;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Copies everything from one descriptor to another. When it fails it says which side failed,
// and errno why.
enum class CopyFailure { none, reading, writing };

CopyFailure copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        const auto got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CopyFailure::reading;
        if (got == 0)
            return CopyFailure::none;
        if (! writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return CopyFailure::writing;
    }
}

// Copies a stream to an unnamed temporary file and returns its descriptor, at offset 0.
int spool(int source, const std::string& name)
{
    auto pattern = path(temporaryDirectory().getChildFile("ondrel-render-input-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw Failure(Exit::inputUnreadable, "cannot read " + name + ": no room for it in " + path(temporaryDirectory())
                                                 + ": " + systemError(errno));
    ::unlink(pattern.c_str()); // the file lives as long as the descriptor, whatever ends the process

    if (const auto failure = copyAll(source, fd); failure != CopyFailure::none)
    {
        const auto error = errno;
        ::close(fd);
        if (failure == CopyFailure::reading)
            throw Failure(Exit::inputUnreadable, "reading " + name + " failed: " + systemError(error));
        throw Failure(Exit::inputUnreadable, "cannot read " + name + ": no room for it in " + path(temporaryDirectory())
                                                 + ": " + systemError(error));
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string formatInfoName(int format)
{
    SF_FORMAT_INFO info {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "unknown";
    return info.name;
}

// Temporary files to remove if a signal ends the process. The handler only reads the slots;
// threads fill and clear them under a lock.
constexpr std::size_t maximumTemporaryFiles = 512;
constexpr std::size_t maximumPathLength = 4096;
std::array<std::array<char, maximumPathLength>, maximumTemporaryFiles> temporaryPaths {};
std::array<std::atomic<bool>, maximumTemporaryFiles> temporaryInUse {};
std::mutex temporaryLock;

// The handler runs on one thread while the others go on. A thread that is making a temporary
// file counts itself in `creating` (with the signals blocked, so the handler is never its own);
// the handler waits for those to finish, so that every file made is in the slots when it
// removes them, and no file is made once it has begun.
std::atomic<bool> dying { false };
std::atomic<int> creating { 0 };

extern "C" void removeTemporaryFilesAndDie(int signalNumber)
{
    dying.store(true);
    while (creating.load() != 0)
    {
    }
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load())
            ::unlink(temporaryPaths[i].data());
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr std::array<int, 4> cleanupSignals { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

sigset_t cleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const auto signalNumber : cleanupSignals)
        sigaddset(&set, signalNumber);
    return set;
}

// Keeps the cleanup signals from this thread while it lives: the handler must never run on a
// thread that holds temporaryLock or counts itself in `creating`, or it would wait for itself.
class CleanupSignalsBlocked
{
public:
    CleanupSignalsBlocked() noexcept
    {
        const auto signals = cleanupSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
    }
    ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous;
};

void installSignalCleanup()
{
    static const bool installed = [] {
        for (const auto signalNumber : cleanupSignals)
            std::signal(signalNumber, removeTemporaryFilesAndDie);
        return true;
    }();
    (void) installed;
}

void registerTemporary(const std::string& name)
{
    if (name.size() >= maximumPathLength)
        return;
    const CleanupSignalsBlocked blocked;
    const std::lock_guard<std::mutex> lock(temporaryLock);
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (! temporaryInUse[i].load())
        {
            std::memcpy(temporaryPaths[i].data(), name.c_str(), name.size() + 1);
            temporaryInUse[i].store(true);
            return;
        }
}

void unregisterTemporary(const std::string& name)
{
    const CleanupSignalsBlocked blocked;
    const std::lock_guard<std::mutex> lock(temporaryLock);
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load() && name == temporaryPaths[i].data())
            temporaryInUse[i].store(false);
}
} // namespace

//==============================================================================
std::optional<OutputFormat> outputFormatForName(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    const auto slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const auto extension = lowered(name.substr(dot + 1));
    if (extension == "wav")
        return OutputFormat::wav;
    if (extension == "flac")
        return OutputFormat::flac;
    if (extension == "aif" || extension == "aiff" || extension == "aifc")
        return OutputFormat::aiff;
    return std::nullopt;
}

const char* extensionOf(OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav: return "wav";
        case OutputFormat::flac: return "flac";
        case OutputFormat::aiff: return "aiff";
    }
    return "wav";
}

int defaultBits(OutputFormat format)
{
    return format == OutputFormat::flac ? 24 : 32;
}

std::string describeOutput(OutputFormat format, int bits)
{
    const std::string container = format == OutputFormat::wav ? "WAV" : (format == OutputFormat::flac ? "FLAC" : "AIFF");
    return container + (bits == 32 ? ", 32-bit float" : ", " + std::to_string(bits) + "-bit, TPDF dither");
}

//==============================================================================
InputFile::InputFile(const std::string& inputName) : name(inputName == standardStream ? "stdin" : inputName)
{
    int fd = -1;
    if (inputName == standardStream && ::isatty(STDIN_FILENO) != 0)
        throw Failure(Exit::inputUnreadable, "stdin is a terminal: pipe audio into it, or name a file");
    if (inputName == standardStream)
        fd = spool(STDIN_FILENO, name);
    else
    {
        struct stat status {};
        if (::stat(inputName.c_str(), &status) != 0)
        {
            if (errno == ENOENT || errno == ENOTDIR)
                throw Failure(Exit::inputMissing, "input file " + name + " does not exist");
            throw Failure(Exit::inputUnreadable, "cannot read input " + name + ": " + systemError(errno));
        }
        if (S_ISDIR(status.st_mode))
            throw Failure(Exit::inputUnreadable, "input " + name + " is a directory");
        const int opened = ::open(inputName.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0)
            throw Failure(Exit::inputUnreadable, "cannot read input " + name + ": " + systemError(errno));
        if (S_ISREG(status.st_mode))
            fd = opened;
        else
        {
            // A fifo or a device: read it like stdin.
            try
            {
                fd = spool(opened, name);
            }
            catch (...)
            {
                ::close(opened);
                throw;
            }
            ::close(opened);
        }
    }

    struct stat spooled {};
    if (::fstat(fd, &spooled) == 0 && spooled.st_size == 0)
    {
        ::close(fd);
        throw Failure(Exit::inputEmpty, "input " + name + " is empty (0 bytes)");
    }

    SF_INFO info {};
    file.reset(sf_open_fd(fd, SFM_READ, &info, SF_TRUE)); // closes fd when it fails
    if (file == nullptr)
        throw Failure(Exit::inputUnsupported, "input " + name + " is not an audio file this build reads, or it is damaged ("
                                                  + sf_strerror(nullptr) + ")");
    channels = info.channels;
    rate = info.samplerate;
    frames = info.frames;
    format = info.format;

    // A whole Ogg stream ends in a page that tells its length; libsndfile knows none when that
    // page is missing or cut.
    if ((frames == SF_COUNT_MAX || frames < 0) && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: its last Ogg page is missing or cut short");
    if (frames == SF_COUNT_MAX || frames < 0)
    {
        // Another container that does not say how long it is (Ogg is refused above): decode it
        // once to count, and refuse it if nothing decodes.
        std::vector<float> scratch(4096 * static_cast<std::size_t>(std::max(1, channels)));
        std::int64_t counted = 0;
        for (sf_count_t got = 0; (got = sf_readf_float(file.get(), scratch.data(), 4096)) > 0;)
            counted += got;
        if (sf_error(file.get()) != SF_ERR_NO_ERROR || counted == 0 || sf_seek(file.get(), 0, SEEK_SET) != 0)
            throw Failure(Exit::inputUnsupported, "input " + name + " is damaged or cut short: "
                                                      + (counted == 0 ? std::string("none of its audio decodes")
                                                                      : std::string(sf_strerror(file.get()))));
        frames = counted;
    }
    if (channels > 2)
        throw Failure(Exit::inputTooManyChannels, "input " + name + " has " + std::to_string(channels)
                                                      + " channels; only mono and stereo files can be rendered");
    if (channels <= 0)
        throw Failure(Exit::inputUnsupported, "input " + name + " has no channels");
    if (frames <= 0)
        throw Failure(Exit::inputEmpty, "input " + name + " holds no audio (0 samples)");
    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
        throw Failure(Exit::inputSampleRate, "input " + name + " has a sample rate of " + std::to_string(rate)
                                                 + " Hz; the plug-in runs at 22050 to 384000 Hz");

    std::array<char, 16384> log {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    if (logShowsTruncation(log.data()))
        throw Failure(Exit::inputUnsupported,
                      "input " + name + " is truncated: its audio data ends before its header says");

    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    {
        const auto check = checkFlac(fd);
        if (check.declaredSamples != 0 && check.decodedSamples < check.declaredSamples)
            throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: it decodes to "
                                                      + std::to_string(check.decodedSamples) + " of the "
                                                      + std::to_string(check.declaredSamples)
                                                      + " samples its header says");
        if (check.frameErrors || ! check.decodedToTheEnd || ! check.md5Matches)
            throw Failure(Exit::inputUnsupported,
                          "input " + name + " is damaged: "
                              + (check.md5Matches ? std::string("some of its frames do not decode")
                                                  : std::string("its audio does not match the checksum in its header")));
    }
}

InputFile::~InputFile() = default;

void InputFile::Close::operator()(sf_private_tag* handle) const noexcept
{
    sf_close(handle);
}

int InputFile::numChannels() const noexcept { return channels; }
double InputFile::sampleRate() const noexcept { return static_cast<double>(rate); }
std::int64_t InputFile::length() const noexcept { return frames; }

std::string InputFile::formatName() const
{
    return formatInfoName(format & SF_FORMAT_TYPEMASK) + ", " + formatInfoName(format & SF_FORMAT_SUBMASK);
}

void InputFile::read(float* const* destination, std::int64_t start, int numSamples)
{
    if (start != position)
        throw Failure(Exit::internalError, "input " + name + " read out of order");
    interleaved.resize(static_cast<std::size_t>(numSamples) * static_cast<std::size_t>(channels));
    const auto got = sf_readf_float(file.get(), interleaved.data(), numSamples);
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw Failure(Exit::inputUnsupported, "reading input " + name + " failed: the file is damaged ("
                                                  + sf_strerror(file.get()) + ")");
    if (got < numSamples)
        throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: it ends after "
                                                  + std::to_string(position + got) + " of the " + std::to_string(frames)
                                                  + " samples its header says");
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            destination[ch][i] = interleaved[static_cast<std::size_t>(i * channels + ch)];
    position += numSamples;
}

//==============================================================================
AtomicFile::AtomicFile(const juce::File& target) : destination(target)
{
    const auto name = path(target);
    if (target.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": it is a directory");

    const auto directory = target.getParentDirectory();
    if (! directory.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": directory "
                                                  + path(directory) + " does not exist");
    create(directory, "." + target.getFileName() + ".partial-");
}

std::unique_ptr<AtomicFile> AtomicFile::toStream(const std::string& devicePath)
{
    std::unique_ptr<AtomicFile> file(new AtomicFile());
    file->toStdout = true;
    file->device = devicePath;
    file->create(temporaryDirectory(), "ondrel-render-stdout.partial-");
    return file;
}

void AtomicFile::create(const juce::File& directory, const juce::String& baseName)
{
    installSignalCleanup();
    static std::atomic<int> counter { 0 };
    for (int attempt = 0;; ++attempt)
    {
        const auto candidate = directory.getChildFile(baseName + juce::String(static_cast<int>(::getpid())) + "-"
                                                      + juce::String(counter++));
        const auto candidateName = path(candidate);

        // Registered for removal before it exists, so that a signal arriving on any thread at
        // any moment finds it (removing a name that does not exist yet is harmless).
        int fd = -1;
        int error = EINTR;
        {
            const CleanupSignalsBlocked blocked;
            ++creating;
            if (! dying.load())
            {
                registerTemporary(candidateName);
                fd = ::open(candidateName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                error = errno;
                if (fd < 0)
                    unregisterTemporary(candidateName);
            }
            --creating;
        }

        if (fd >= 0)
        {
            ::close(fd);
            temp = candidate;
            return;
        }
        if (error != EEXIST || attempt > 100)
            throw Failure(Exit::outputUnwritable, "cannot write " + (toStdout ? std::string("to stdout") : path(destination))
                                                      + ": " + systemError(error));
    }
}

AtomicFile::~AtomicFile()
{
    if (! committed)
    {
        temp.deleteFile();
        unregisterTemporary(path(temp));
    }
}

void AtomicFile::commit()
{
    const auto tempName = path(temp);
    if (toStdout)
    {
        const auto where = device.empty() ? std::string("stdout") : device;
        const int fd = ::open(tempName.c_str(), O_RDONLY | O_CLOEXEC);
        const int sink = device.empty() ? STDOUT_FILENO : ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || sink < 0)
        {
            const auto error = errno;
            if (fd >= 0)
                ::close(fd);
            throw Failure(Exit::outputUnwritable, "cannot write to " + where + ": " + systemError(error));
        }
        if (copyAll(fd, sink) != CopyFailure::none)
        {
            const auto error = errno;
            ::close(fd);
            if (sink != STDOUT_FILENO)
                ::close(sink);
            throw Failure(Exit::outputUnwritable, "writing to " + where + " failed: " + systemError(error));
        }
        ::close(fd);
        if (sink != STDOUT_FILENO)
            ::close(sink);
        return; // the destructor removes the temporary file
    }

    const auto name = path(destination);
    const int fd = ::open(tempName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
    {
        const auto error = errno;
        if (fd >= 0)
            ::close(fd);
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + systemError(error));
    }
    ::close(fd);

    // rename() replaces an existing target in one step: there is never a moment without a
    // complete file at the target's path.
    if (::rename(tempName.c_str(), name.c_str()) != 0)
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + systemError(errno));
    committed = true;
    unregisterTemporary(tempName);
}

void fillTemporary(AtomicFile& file, const juce::MemoryBlock& data)
{
    // Opened without O_CREAT, as AudioOutput opens its file.
    errno = 0;
    const int fd = ::open(path(file.temporary()).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0 && writeAll(fd, static_cast<const char*>(data.getData()), data.getSize());
    auto error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written)
    {
        written = false;
        error = errno;
    }
    if (! written)
        throw Failure(Exit::outputUnwritable, "cannot write " + path(file.target()) + ": "
                                                  + (error != 0 ? systemError(error) : std::string("the disk is full")));
}

//==============================================================================
class AudioOutput::Quantisers
{
public:
    Quantisers(int numChannels, int bits)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            perChannel.emplace_back(bits, ch);
    }
    std::vector<TpdfQuantiser> perChannel;
};

AudioOutput::AudioOutput(const juce::File& f, const std::string& messageName, OutputFormat format, double sampleRate,
                         int numChannels, int bitsPerSample)
    : file(f), name(messageName), channels(numChannels), bits(bitsPerSample)
{
    int container = SF_FORMAT_WAV;
    if (format == OutputFormat::flac)
        container = SF_FORMAT_FLAC;
    else if (format == OutputFormat::aiff)
        container = SF_FORMAT_AIFF;
    const int encoding = bits == 16 ? SF_FORMAT_PCM_16 : (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);

    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = container | encoding;
    if (sf_format_check(&info) == 0)
        throw Failure(Exit::usage, "cannot write " + name + ": " + describeOutput(format, bits) + " is not a format this build writes");

    // The file exists already (an AtomicFile's temporary one) and is not made again: after a
    // signal has removed it, nothing must bring it back.
    const int fd = ::open(path(file).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + systemError(errno));
    handle = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE); // closes fd when it fails
    if (handle == nullptr)
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + sf_strerror(nullptr));

    // No PEAK chunk: it carries the time of writing, and the same render must give the same bytes.
    sf_command(handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (bits != 32)
        quantisers = std::make_unique<Quantisers>(channels, bits);
}

AudioOutput::~AudioOutput()
{
    if (handle != nullptr)
        sf_close(handle);
}

std::int64_t AudioOutput::clippedSamples() const noexcept
{
    std::int64_t clipped = 0;
    if (quantisers != nullptr)
        for (const auto& q : quantisers->perChannel)
            clipped += q.clippedSamples();
    return clipped;
}

void AudioOutput::write(float* const* samples, int numSamples)
{
    const auto total = static_cast<std::size_t>(numSamples) * static_cast<std::size_t>(channels);
    sf_count_t written = 0;
    if (quantisers == nullptr)
    {
        floats.resize(total);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                floats[static_cast<std::size_t>(i * channels + ch)] = samples[ch][i];
        written = sf_writef_float(handle, floats.data(), numSamples);
    }
    else
    {
        // libsndfile takes 32-bit integers and keeps their top bits, so each value goes in
        // shifted up to the top of the word.
        integers.resize(total);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& q = quantisers->perChannel[static_cast<std::size_t>(ch)];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto value = q.quantise(samples[ch][i]);
                samples[ch][i] = q.toFloat(value);
                integers[static_cast<std::size_t>(i * channels + ch)]
                    = static_cast<int>(static_cast<std::uint32_t>(value) << (32 - bits));
            }
        }
        written = sf_writef_int(handle, integers.data(), numSamples);
    }
    if (written != numSamples)
        throw Failure(Exit::outputUnwritable, "writing " + name + " failed: the disk is full or unavailable");
}

void AudioOutput::close(std::int64_t expectedLength)
{
    // Closing writes the final header; read the file back to see that it all arrived.
    const auto closed = sf_close(handle);
    handle = nullptr;
    SF_INFO info {};
    auto* check = closed == 0 ? sf_open(path(file).c_str(), SFM_READ, &info) : nullptr;
    const bool complete = check != nullptr && info.frames == expectedLength && info.channels == channels;
    if (check != nullptr)
        sf_close(check);
    if (! complete)
        throw Failure(Exit::outputUnwritable, "writing " + name + " failed: the disk is full or unavailable");
}
} // namespace ondrel::render
