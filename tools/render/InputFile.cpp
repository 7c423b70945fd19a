#include "InputFile.h"

#include "ExitCodes.h"
#include "Platform.h"
#include "RiffChunks.h"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ondrel::render
{
namespace
{
// Reads up to size bytes at offset without moving the descriptor's own offset; fewer at the
// end of the file or on an error.
std::string readAt(int fd, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size)
    {
        const auto got = platform::readSomeAt(fd, offset + done, bytes.data() + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// What a whole decode of a FLAC file says about it. libsndfile's decoder neither checks the MD5
// signature of the audio nor complains about a file that ends at a frame boundary before its
// STREAMINFO's length; libFLAC, decoding it all once before the render, tells. It reads the
// file through the descriptor at an offset of its own, so libsndfile's is left alone.
struct FlacCheck
{
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    bool ran = false; // false: the decoder could not be set up, nothing is known
    std::uint64_t declaredSamples = 0; // from STREAMINFO; 0 if the encoder did not know
    std::uint64_t decodedSamples = 0;
    bool frameErrors = false;
    bool md5Matches = true;
    bool decodedToTheEnd = false;
};

FlacCheck checkFlac(int descriptor, std::uint64_t fileSize)
{
    FlacCheck check;
    check.fd = descriptor;
    check.size = fileSize;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return check;
    FLAC__stream_decoder_set_md5_checking(decoder, true);

    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes, void* client) {
        auto& c = *static_cast<FlacCheck*>(client);
        const auto got = readAt(c.fd, c.offset, *bytes);
        std::memcpy(buffer, got.data(), got.size());
        *bytes = got.size();
        c.offset += got.size();
        return got.empty() ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto eof = [](const FLAC__StreamDecoder*, void* client) -> FLAC__bool {
        const auto& c = *static_cast<FlacCheck*>(client);
        return c.offset >= c.size;
    };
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

    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, eof, write, metadata, error, &check)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        check.ran = true;
        check.decodedToTheEnd = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0
                                && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        check.md5Matches = FLAC__stream_decoder_finish(decoder) != 0; // false only for a wrong MD5 signature
    }
    FLAC__stream_decoder_delete(decoder);
    return check;
}

// libsndfile reads a file whose size fields claim more data than there is up to the end of the
// data, and notes each such field in its log as "NAME : claimed (should be actual)". For the
// containers whose sizes the renderer does not read itself, a claim above the actual size that
// is no streaming placeholder means the file was cut short.
bool logShowsTruncation(const std::string& log)
{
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
        if (claimed > actual && ! (claimed <= 0xffffffffull && isPlaceholderSize(static_cast<std::uint32_t>(claimed))))
            return true;
    }
    return false;
}

std::string tmpdirFailure(const std::string& name, int error)
{
    const char* tmp = std::getenv("TMPDIR");
    return "cannot read " + name + ": no room to keep it in the temporary directory " + platform::temporaryDirectory()
           + (tmp != nullptr && *tmp != 0 ? " (TMPDIR)" : " (TMPDIR is not set)") + ": " + platform::systemError(error);
}

// Copies a stream to an unnamed temporary file and returns its descriptor. Its first bytes are
// looked at before anything is copied: a stream that starts no format the renderer reads (an
// endless /dev/zero, text) is refused at once.
int spool(int source, const std::string& name)
{
    std::string first;
    std::array<char, 16> chunk {};
    while (first.size() < chunk.size())
    {
        const auto got = platform::readSome(source, chunk.data(), chunk.size() - first.size());
        if (got < 0)
            throw Failure(Exit::inputUnreadable, "reading " + name + " failed: " + platform::systemError(platform::lastError()));
        if (got == 0)
            break;
        first.append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (! first.empty() && ! startsLikeAudio(first))
        throw Failure(Exit::inputUnsupported, "input " + name + " is not an audio file this build reads: its first bytes"
                                                  " start no format it knows (WAV, RF64, W64, AIFF, CAF, FLAC, Ogg, MP3, AU)");

    const int fd = platform::createUnnamedTemporary(platform::temporaryDirectory());
    if (fd < 0)
        throw Failure(Exit::inputUnreadable, tmpdirFailure(name, platform::lastError()));

    using platform::CopyFailure;
    CopyFailure failure = platform::writeAll(fd, first.data(), first.size()) ? CopyFailure::none : CopyFailure::writing;
    if (failure == CopyFailure::none)
        failure = platform::copyAll(source, fd);
    if (failure != CopyFailure::none)
    {
        const auto error = platform::lastError();
        platform::close(fd);
        if (failure == CopyFailure::reading)
            throw Failure(Exit::inputUnreadable, "reading " + name + " failed: " + platform::systemError(error));
        throw Failure(Exit::inputUnreadable, tmpdirFailure(name, error));
    }
    return fd;
}

// A descriptor for the input, at offset 0 or anywhere (it is read at offsets): the file itself,
// or for stdin, a fifo or a device an unnamed copy of the stream. `name` is what messages call it.
// Throws Failure (inputMissing, inputUnreadable, inputUnsupported).
int openInput(const std::string& inputName, const std::string& name)
{
    if (inputName == standardStream && platform::isTerminal(platform::standardInput))
        throw Failure(Exit::inputUnreadable, "stdin is a terminal: pipe audio into it, or name a file");
    if (inputName == standardStream)
        return spool(platform::standardInput, name);

    const auto kind = platform::kindOf(inputName);
    if (kind == platform::FileKind::missing)
    {
        const auto error = platform::lastError();
        if (error == ENOENT || error == ENOTDIR)
            throw Failure(Exit::inputMissing, "input file " + name + " does not exist");
        throw Failure(Exit::inputUnreadable, "cannot read input " + name + ": " + platform::systemError(error));
    }
    if (kind == platform::FileKind::directory)
        throw Failure(Exit::inputUnreadable, "input " + name + " is a directory");
    const int opened = platform::openForReading(inputName);
    if (opened < 0)
        throw Failure(Exit::inputUnreadable, "cannot read input " + name + ": " + platform::systemError(platform::lastError()));
    if (kind == platform::FileKind::regular)
        return opened;
    // A fifo or a device: read it like stdin.
    try
    {
        const auto spooled = spool(opened, name);
        platform::close(opened);
        return spooled;
    }
    catch (...)
    {
        platform::close(opened);
        throw;
    }
}

std::string formatInfoName(int format)
{
    SF_FORMAT_INFO info {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "unknown";
    return info.name;
}

// The libsndfile encoding a WAV fmt chunk's integer or float samples decode right as: by the
// sample's container (block align / channels, or the bits rounded up to bytes when that is not
// known), so 24 bits in 32-bit words are 32-bit words. -1 for integer or float samples no
// reader decodes; 0 for any other format tag, whose decoding the fmt does not pin down this simply.
int encodingForFmt(int formatTag, int bits, int bytesPerSample)
{
    const auto bytes = bytesPerSample > 0 ? bytesPerSample : (bits + 7) / 8;
    if (formatTag == 1)
        switch (bytes)
        {
            case 1: return SF_FORMAT_PCM_U8;
            case 2: return SF_FORMAT_PCM_16;
            case 3: return SF_FORMAT_PCM_24;
            case 4: return SF_FORMAT_PCM_32;
            default: return -1;
        }
    if (formatTag == 3)
        return bits == 32 && bytes == 4 ? SF_FORMAT_FLOAT : (bits == 64 && bytes == 8 ? SF_FORMAT_DOUBLE : -1);
    return 0;
}

std::string describeFmt(int formatTag, int bits)
{
    return std::to_string(bits) + "-bit " + (formatTag == 3 ? "float" : "integer") + " samples";
}

bool isCompressed(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return false;
        default: return true;
    }
}
} // namespace

//==============================================================================
// libsndfile reads the file through these callbacks: the bytes of the descriptor, with the
// layout's patches laid over them. With hideEnd, seeking to the end fails, so that an MP3
// decoder cannot guess a length from the file's size and decodes to the end instead.
struct InputFile::Source
{
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t position = 0;
    std::vector<HeaderPatch> patches;
    bool hideEnd = false;

    ~Source()
    {
        if (fd >= 0)
            platform::close(fd);
    }

    static SF_VIRTUAL_IO& callbacks()
    {
        static SF_VIRTUAL_IO io {
            [](void* s) { return static_cast<Source*>(s)->size; },
            [](sf_count_t offset, int whence, void* s) -> sf_count_t {
                auto& self = *static_cast<Source*>(s);
                if (whence == SEEK_END && self.hideEnd)
                    return -1;
                const auto to = offset + (whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? self.position : self.size));
                if (to < 0)
                    return -1;
                return self.position = to;
            },
            [](void* buffer, sf_count_t count, void* s) -> sf_count_t {
                auto& self = *static_cast<Source*>(s);
                const auto bytes = readAt(self.fd, static_cast<std::uint64_t>(self.position), static_cast<std::size_t>(count));
                auto* out = static_cast<char*>(buffer);
                std::memcpy(out, bytes.data(), bytes.size());
                const auto start = static_cast<std::uint64_t>(self.position);
                const auto end = start + bytes.size();
                for (const auto& patch : self.patches)
                    for (std::size_t i = 0; i < patch.bytes.size(); ++i)
                        if (patch.offset + i >= start && patch.offset + i < end)
                            out[patch.offset + i - start] = patch.bytes[i];
                self.position += static_cast<sf_count_t>(bytes.size());
                return static_cast<sf_count_t>(bytes.size());
            },
            nullptr,
            [](void* s) { return static_cast<Source*>(s)->position; },
        };
        return io;
    }

    // Opens the decoder from the start; nullptr when libsndfile does not read the file.
    sf_private_tag* open(SF_INFO& info)
    {
        position = 0;
        info = {};
        return sf_open_virtual(&callbacks(), SFM_READ, &info, this);
    }
};

InputFile::InputFile(const std::string& inputName) : name(inputName == standardStream ? "stdin" : inputName)
{
    source = std::make_unique<Source>();
    source->fd = openInput(inputName, name);

    const auto bytes = platform::sizeOf(source->fd);
    if (bytes < 0)
        throw Failure(Exit::inputUnreadable, "cannot read input " + name + ": " + platform::systemError(platform::lastError()));
    if (bytes == 0)
        throw Failure(Exit::inputEmpty, "input " + name + " is empty (0 bytes)");
    source->size = static_cast<sf_count_t>(bytes);
    const auto fileSize = static_cast<std::uint64_t>(bytes);
    const int fd = source->fd;

    const auto layout = readLayout([fd](std::uint64_t offset, std::size_t size) { return readAt(fd, offset, size); }, fileSize);
    if (! layout.truncation.empty())
        throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: " + layout.truncation);
    for (const auto& warning : layout.warnings)
        notes.push_back("input " + name + ": " + warning + "; no audio is missing");
    source->patches = layout.patches;
    if (layout.understood && encodingForFmt(layout.formatTag, layout.bitsPerSample, layout.bytesPerSample) < 0)
        throw Failure(Exit::inputUnsupported, "input " + name + " cannot be decoded: its fmt chunk says "
                                                  + describeFmt(layout.formatTag, layout.bitsPerSample)
                                                  + ", which no reader decodes");

    SF_INFO info {};
    file.reset(source->open(info));
    if (file == nullptr)
        throw Failure(Exit::inputUnsupported, "input " + name + " is not an audio file this build reads, or it is damaged ("
                                                  + sf_strerror(nullptr) + ")");
    channels = info.channels;
    rate = info.samplerate;
    frames = info.frames;
    format = info.format;
    const auto container = format & SF_FORMAT_TYPEMASK;

    if (container == SF_FORMAT_MPEG)
    {
        // Without a Xing/Info header libsndfile's length is a guess from the file's size and
        // its first frame, and it stops reading there. Hidden from the file's end, the
        // decoder takes the header's length when there is one and knows none otherwise.
        source->hideEnd = true;
        file.reset();
        file.reset(source->open(info));
        if (file == nullptr)
            throw Failure(Exit::inputUnsupported, "input " + name + " is damaged: its MPEG stream does not open");
        frames = info.frames;
    }

    // A whole Ogg stream ends in a page that tells its length; libsndfile knows none when that
    // page is missing or cut.
    if ((frames == SF_COUNT_MAX || frames < 0) && container == SF_FORMAT_OGG)
        throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: its last Ogg page is missing or cut short");
    if (frames == SF_COUNT_MAX || frames < 0)
    {
        // A file that does not say how long it is: decode it once to count, then open it again
        // (libsndfile cannot seek in a file of unknown length).
        std::vector<float> scratch(4096 * static_cast<std::size_t>(std::max(1, channels)));
        std::int64_t counted = 0;
        for (sf_count_t got = 0; (got = sf_readf_float(file.get(), scratch.data(), 4096)) > 0;)
            counted += got;
        if (sf_error(file.get()) != SF_ERR_NO_ERROR)
            throw Failure(Exit::inputUnsupported, "input " + name + " is damaged or cut short: " + sf_strerror(file.get()));
        file.reset();
        file.reset(source->open(info));
        if (file == nullptr)
            throw Failure(Exit::inputUnsupported, "input " + name + " is damaged: it does not open a second time");
        frames = counted;
    }
    if (channels > 2)
        throw Failure(Exit::inputTooManyChannels, "input " + name + " has " + std::to_string(channels)
                                                      + " channels; only mono and stereo files can be rendered");
    if (channels <= 0)
        throw Failure(Exit::inputUnsupported, "input " + name + " has no channels");

    // A compressed WAV's audio comes in whole blocks; `fact` says how many of the samples in
    // the last ones are real. A count that does not end within the last two blocks (a writer
    // may pad with one more) is wrong (libsndfile's own IMA ADPCM writer divides it by the
    // channels) and left aside.
    if (layout.factFrames && isCompressed(format) && *layout.factFrames != frames)
    {
        if (*layout.factFrames < frames && frames - *layout.factFrames < 2 * std::int64_t(layout.samplesPerBlock))
            frames = *layout.factFrames;
        else
            notes.push_back("input " + name + ": its fact chunk says " + std::to_string(*layout.factFrames)
                            + " samples, which its " + std::to_string(frames) + " decoded samples do not bear out; all "
                            + std::to_string(frames) + " are rendered");
    }

    if (frames <= 0)
        throw Failure(Exit::inputEmpty, "input " + name + " holds no audio (0 samples)");
    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
        throw Failure(Exit::inputSampleRate, "input " + name + " has a sample rate of " + std::to_string(rate)
                                                 + " Hz; the plug-in runs at 22050 to 384000 Hz");

    if (layout.understood && layout.formatTag != 0)
    {
        const auto expected = encodingForFmt(layout.formatTag, layout.bitsPerSample, layout.bytesPerSample);
        if (expected > 0 && expected != (format & SF_FORMAT_SUBMASK))
            throw Failure(Exit::inputUnsupported, "input " + name + " cannot be decoded right: its fmt chunk says "
                                                      + describeFmt(layout.formatTag, layout.bitsPerSample)
                                                      + ", which this build would read as "
                                                      + formatInfoName(format & SF_FORMAT_SUBMASK));
    }

    if (! layout.understood && container != SF_FORMAT_MPEG && container != SF_FORMAT_FLAC && container != SF_FORMAT_OGG)
    {
        std::array<char, 16384> log {};
        sf_command(file.get(), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
        if (logShowsTruncation(log.data()))
            throw Failure(Exit::inputUnsupported,
                          "input " + name + " is truncated: its audio data ends before its header says");
    }

    if (container == SF_FORMAT_FLAC)
    {
        const auto check = checkFlac(fd, fileSize);
        if (! check.ran)
            notes.push_back("input " + name + ": could not check its FLAC checksum (the decoder did not start)");
        else if (check.declaredSamples != 0 && check.decodedSamples < check.declaredSamples)
            throw Failure(Exit::inputUnsupported, "input " + name + " is truncated: it decodes to "
                                                      + std::to_string(check.decodedSamples) + " of the "
                                                      + std::to_string(check.declaredSamples)
                                                      + " samples its header says");
        else if (check.frameErrors || ! check.decodedToTheEnd || ! check.md5Matches)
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
