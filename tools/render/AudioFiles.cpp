#include "AudioFiles.h"

#include "ExitCodes.h"
#include "Platform.h"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

juce::File temporaryDirectory()
{
    return juce::File(juce::String::fromUTF8(platform::temporaryDirectory().c_str()));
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

// Copies a stream to an unnamed temporary file and returns its descriptor, at offset 0.
int spool(int source, const std::string& name)
{
    auto pattern = path(temporaryDirectory().getChildFile("ondrel-render-input-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw Failure(Exit::inputUnreadable, "cannot read " + name + ": no room for it in " + path(temporaryDirectory())
                                                 + ": " + systemError(errno));
    ::unlink(pattern.c_str()); // the file lives as long as the descriptor, whatever ends the process

    if (const auto failure = platform::copyAll(source, fd); failure != platform::CopyFailure::none)
    {
        const auto error = errno;
        ::close(fd);
        if (failure == platform::CopyFailure::reading)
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

} // namespace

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

} // namespace ondrel::render
