#include "AudioFiles.h"

#include "ExitCodes.h"
#include "Quantiser.h"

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
} // namespace

juce::File temporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return juce::File(juce::String::fromUTF8(tmp != nullptr && *tmp != 0 ? tmp : "/tmp"));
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

namespace
{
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
