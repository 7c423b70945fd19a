#include "AudioFiles.h"
#include "AudioFormatCompat.h"

#include "ExitCodes.h"
#include "Quantiser.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if JUCE_USE_FLAC
#include <FLAC/stream_decoder.h>
#endif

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

#if JUCE_USE_FLAC
// What a whole decode of a FLAC file says about it: the framework's reader stops quietly at the
// end of the data and gives silence for the rest, so a file cut short (or with damaged frames)
// would render as if it were whole. libFLAC, decoding it all once before the render, tells.
struct FlacCheck
{
    std::uint64_t declaredSamples = 0; // from STREAMINFO; 0 if the encoder did not know
    std::uint64_t decodedSamples = 0;
    bool frameErrors = false;
    bool md5Matches = true;
    bool decodedToTheEnd = false;
};

FlacCheck checkFlac(const juce::File& file)
{
    FlacCheck check;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return check;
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

    const auto name = file.getFullPathName();
    if (FLAC__stream_decoder_init_file(decoder, name.toRawUTF8(), write, metadata, error, &check)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        check.decodedToTheEnd = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0
                                && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        check.md5Matches = FLAC__stream_decoder_finish(decoder) != 0; // false only for a wrong MD5 signature
    }
    FLAC__stream_decoder_delete(decoder);
    return check;
}
#endif

// Temporary files to remove if a signal ends the process. The handler only reads the slots;
// they are filled and cleared on the main thread.
constexpr std::size_t maximumTemporaryFiles = 4;
constexpr std::size_t maximumPathLength = 4096;
std::array<std::array<char, maximumPathLength>, maximumTemporaryFiles> temporaryPaths {};
std::array<std::atomic<bool>, maximumTemporaryFiles> temporaryInUse {};

extern "C" void removeTemporaryFilesAndDie(int signalNumber)
{
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load())
            ::unlink(temporaryPaths[i].data());
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr std::array<int, 4> cleanupSignals { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

void installSignalCleanup()
{
    static const bool installed = [] {
        for (const auto signalNumber : cleanupSignals)
            std::signal(signalNumber, removeTemporaryFilesAndDie);
        return true;
    }();
    (void) installed;
}

int registerTemporary(const std::string& name)
{
    if (name.size() >= maximumPathLength)
        return -1;
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (! temporaryInUse[i].load())
        {
            std::memcpy(temporaryPaths[i].data(), name.c_str(), name.size() + 1);
            temporaryInUse[i].store(true);
            return static_cast<int>(i);
        }
    return -1;
}

void unregisterTemporary(const std::string& name)
{
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load() && name == temporaryPaths[i].data())
            temporaryInUse[i].store(false);
}
} // namespace

const char* readableFormats()
{
#if JUCE_USE_FLAC
    return "WAV, AIFF or FLAC";
#else
    return "WAV or AIFF";
#endif
}

//==============================================================================
// A file stream that notices when the audio data ends before the header said it would. The
// framework's readers fill what is missing with silence; for a renderer that would be a
// damaged file passing as a good one.
class InputFile::CheckedStream final : public juce::InputStream
{
public:
    explicit CheckedStream(const juce::File& file) : inner(file), buffered(&inner, 1 << 16, false) {}

    bool openedOk() const { return inner.openedOk(); }
    juce::Result status() const { return inner.getStatus(); }

    void arm() noexcept { armed = true; }
    bool ranShort() const noexcept { return shortRead; }

    // Buffered: the readers seek before every block, which would otherwise be two system calls
    // per block however small the blocks are.
    juce::int64 getTotalLength() override { return buffered.getTotalLength(); }
    bool isExhausted() override { return buffered.isExhausted(); }
    juce::int64 getPosition() override { return buffered.getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return buffered.setPosition(newPosition); }

    int read(void* destBuffer, int maxBytesToRead) override
    {
        const auto got = buffered.read(destBuffer, maxBytesToRead);
        if (armed && got < maxBytesToRead)
            shortRead = true;
        return got;
    }

private:
    juce::FileInputStream inner;
    juce::BufferedInputStream buffered;
    bool armed = false;
    bool shortRead = false;
};

InputFile::InputFile(const juce::File& f) : file(f)
{
    const auto name = path(file);
    if (! file.exists())
        throw Failure(Exit::inputMissing, "input file " + name + " does not exist");
    if (file.isDirectory())
        throw Failure(Exit::inputUnreadable, "input " + name + " is a directory");
    {
        juce::FileInputStream probe(file);
        if (! probe.openedOk())
            throw Failure(Exit::inputUnreadable,
                          "cannot read input " + name + ": " + probe.getStatus().getErrorMessage().toStdString());
    }
    if (file.getSize() == 0)
        throw Failure(Exit::inputEmpty, "input " + name + " is empty (0 bytes)");

    std::vector<std::unique_ptr<juce::AudioFormat>> formats;
    formats.push_back(std::make_unique<juce::WavAudioFormat>());
    formats.push_back(std::make_unique<juce::AiffAudioFormat>());
#if JUCE_USE_FLAC
    formats.push_back(std::make_unique<juce::FlacAudioFormat>());
#endif

    for (auto& candidate : formats)
    {
        auto checked = std::make_unique<CheckedStream>(file);
        if (! checked->openedOk())
            throw Failure(Exit::inputUnreadable,
                          "cannot read input " + name + ": " + checked->status().getErrorMessage().toStdString());
        auto* raw = checked.get();
        if (auto* r = candidate->createReaderFor(checked.release(), true))
        {
            reader.reset(r);
            stream = raw;
            format = std::move(candidate);
            break;
        }
    }

    if (reader == nullptr || reader->numChannels == 0)
        throw Failure(Exit::inputUnsupported,
                      "input " + name + " is not a " + readableFormats() + " file, or it is damaged");
    if (reader->numChannels > 2)
        throw Failure(Exit::inputTooManyChannels, "input " + name + " has " + std::to_string(reader->numChannels)
                                                      + " channels; only mono and stereo files can be rendered");
    if (reader->lengthInSamples <= 0)
        throw Failure(Exit::inputEmpty, "input " + name + " holds no audio (0 samples)");
    if (! (reader->sampleRate >= lowestSampleRate && reader->sampleRate <= highestSampleRate))
        throw Failure(Exit::inputSampleRate, "input " + name + " has a sample rate of "
                                                 + juce::String(reader->sampleRate, 0).toStdString()
                                                 + " Hz; the plug-in runs at 22050 to 384000 Hz");

    // Short reads count from here on: FLAC decodes in frames and reads to the end of the file
    // as a matter of course, so only the uncompressed formats are held to their header; a FLAC
    // file is decoded once, whole, to see that it holds what its header says.
    if (dynamic_cast<juce::WavAudioFormat*>(format.get()) != nullptr
        || dynamic_cast<juce::AiffAudioFormat*>(format.get()) != nullptr)
        stream->arm();
#if JUCE_USE_FLAC
    if (dynamic_cast<juce::FlacAudioFormat*>(format.get()) != nullptr)
    {
        const auto check = checkFlac(file);
        if (check.declaredSamples != 0 && check.decodedSamples < check.declaredSamples)
            throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: it decodes to "
                                                      + std::to_string(check.decodedSamples) + " of the "
                                                      + std::to_string(check.declaredSamples)
                                                      + " samples its header says");
        if (check.frameErrors || !check.decodedToTheEnd || !check.md5Matches)
            throw Failure(Exit::inputUnsupported,
                          "input " + name + " is damaged: "
                              + (check.md5Matches ? std::string("some of its frames do not decode")
                                                  : std::string("its audio does not match the checksum in its header")));
    }
#endif
}

InputFile::~InputFile() = default;

int InputFile::numChannels() const noexcept { return static_cast<int>(reader->numChannels); }
double InputFile::sampleRate() const noexcept { return reader->sampleRate; }
std::int64_t InputFile::length() const noexcept { return reader->lengthInSamples; }
std::string InputFile::formatName() const { return format->getFormatName().toStdString(); }

std::string InputFile::sampleFormat() const
{
    return std::to_string(reader->bitsPerSample) + "-bit" + (reader->usesFloatingPointData ? " float" : "");
}

void InputFile::read(float* const* channels, std::int64_t start, int numSamples)
{
    if (! reader->read(channels, numChannels(), start, numSamples))
        throw Failure(Exit::inputUnsupported, "reading input " + path(file) + " failed: the file is damaged");
    if (stream->ranShort())
        throw Failure(Exit::inputUnsupported,
                      "input " + path(file) + " is truncated: its audio data ends before its header says");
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

    installSignalCleanup();
    for (int attempt = 0;; ++attempt)
    {
        const auto candidate = directory.getChildFile("." + target.getFileName() + ".partial-"
                                                      + juce::String(static_cast<int>(::getpid())) + "-"
                                                      + juce::String(attempt));
        const auto candidateName = path(candidate);

        // No signal may fall between creating the file and registering it for removal.
        sigset_t blocked;
        sigset_t previous;
        sigemptyset(&blocked);
        for (const auto signalNumber : cleanupSignals)
            sigaddset(&blocked, signalNumber);
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
        const int fd = ::open(candidateName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const auto error = errno;
        if (fd >= 0)
            registerTemporary(candidateName);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);

        if (fd >= 0)
        {
            ::close(fd);
            temp = candidate;
            return;
        }
        if (error != EEXIST || attempt > 100)
            throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + systemError(error));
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
    {
        juce::FileOutputStream stream(file.temporary());
        if (! stream.openedOk() || ! stream.write(data.getData(), data.getSize()))
            throw Failure(Exit::outputUnwritable, "cannot write " + path(file.target()) + ": "
                                                      + stream.getStatus().getErrorMessage().toStdString());
        stream.flush();
        if (stream.getStatus().failed())
            throw Failure(Exit::outputUnwritable, "cannot write " + path(file.target()) + ": "
                                                      + stream.getStatus().getErrorMessage().toStdString());
    }
    if (file.temporary().getSize() != static_cast<juce::int64>(data.getSize()))
        throw Failure(Exit::outputUnwritable, "cannot write " + path(file.target()) + ": the disk is full");
}

//==============================================================================
class WavOutput::Quantisers
{
public:
    Quantisers(int numChannels, int bits)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            perChannel.emplace_back(bits);
    }
    std::vector<TpdfQuantiser> perChannel;
};

WavOutput::WavOutput(const juce::File& f, double sampleRate, int numChannels, int bitsPerSample)
    : file(f), rate(sampleRate), channels(numChannels), bits(bitsPerSample)
{
    auto fileStream = std::make_unique<juce::FileOutputStream>(file);
    if (! fileStream->openedOk())
        throw Failure(Exit::outputUnwritable,
                      "cannot write " + path(file) + ": " + fileStream->getStatus().getErrorMessage().toStdString());
    fileStream->setPosition(0);
    fileStream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::move(fileStream);
    writer = makeAudioWriter(wav, stream, rate, channels, bits);
    if (writer == nullptr)
        throw Failure(Exit::internalError, "cannot make a " + std::to_string(bits) + "-bit WAV writer");

    if (bits != 32)
    {
        quantisers = std::make_unique<Quantisers>(channels, bits);
        integers.resize(static_cast<std::size_t>(channels));
    }
}

WavOutput::~WavOutput() = default;

std::int64_t WavOutput::clippedSamples() const noexcept
{
    std::int64_t clipped = 0;
    if (quantisers != nullptr)
        for (const auto& q : quantisers->perChannel)
            clipped += q.clippedSamples();
    return clipped;
}

void WavOutput::write(float* const* samples, int numSamples)
{
    bool ok = true;
    if (quantisers == nullptr)
        ok = writer->writeFromFloatArrays(samples, channels, numSamples);
    else
    {
        // The writer takes 32-bit integers and keeps their top bits, so each value goes in
        // shifted up to the top of the word.
        std::array<const int*, 3> pointers {};
        for (std::size_t ch = 0; ch < static_cast<std::size_t>(channels); ++ch)
        {
            auto& q = quantisers->perChannel[ch];
            auto& out = integers[ch];
            out.resize(static_cast<std::size_t>(numSamples));
            for (std::size_t i = 0; i < static_cast<std::size_t>(numSamples); ++i)
            {
                const auto value = q.quantise(samples[ch][i]);
                samples[ch][i] = q.toFloat(value);
                out[i] = static_cast<int>(static_cast<std::uint32_t>(value) << (32 - bits));
            }
            pointers[ch] = out.data();
        }
        ok = writer->write(pointers.data(), numSamples);
    }
    if (! ok)
        throw Failure(Exit::outputUnwritable, "writing " + path(file) + " failed: the disk is full or unavailable");
}

void WavOutput::close(std::int64_t expectedLength)
{
    writer.reset(); // writes the final header and closes the file

    // The header goes out last and its failure is not reported, so read the file back.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> check(wav.createReaderFor(new juce::FileInputStream(file), true));
    const auto dataBytes = expectedLength * channels * (bits / 8);
    if (check == nullptr || check->lengthInSamples != expectedLength
        || static_cast<int>(check->numChannels) != channels || file.getSize() < dataBytes)
        throw Failure(Exit::outputUnwritable, "writing " + path(file) + " failed: the disk is full or unavailable");
}
} // namespace ondrel::render
