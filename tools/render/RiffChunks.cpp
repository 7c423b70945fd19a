#include "RiffChunks.h"

#include <algorithm>

namespace ondrel::render
{
namespace
{
// Unsigned integers of `bytes` bytes at `at` in s (which must hold them).
std::uint64_t littleEndian(const std::string& s, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint64_t bigEndian(const std::string& s, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string littleEndianBytes(std::uint64_t value, int bytes)
{
    std::string s(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return s;
}

std::string bigEndianBytes(std::uint64_t value, int bytes)
{
    auto s = littleEndianBytes(value, bytes);
    std::reverse(s.begin(), s.end());
    return s;
}

// The GUIDs of Wave64: the "riff" header's, and the tail that every other chunk's GUID shares
// after its four-letter name.
const std::string w64Riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
const std::string w64Tail("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

std::string describeBytes(std::uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// A data size field judged against the file: sets the layout's data fields, or its
// truncation. `declared` nullopt: a placeholder, the audio runs to the end of the file.
void judgeData(ContainerLayout& layout, const char* chunk, std::uint64_t dataOffset, std::optional<std::uint64_t> declared,
               std::uint64_t fileSize)
{
    layout.dataOffset = dataOffset;
    const auto present = fileSize > dataOffset ? fileSize - dataOffset : 0;
    if (! declared)
    {
        layout.sizeUnknown = true;
        layout.dataBytes = present;
        return;
    }
    layout.dataBytes = std::min(*declared, present);
    if (*declared > present)
        layout.truncation = std::string("its ") + chunk + " chunk says " + describeBytes(*declared) + " of audio, the file holds "
                            + describeBytes(present);
}

// The fmt chunk's body: format tag, bits and, for WAVE_FORMAT_EXTENSIBLE, the sub-format's tag.
void readFmt(ContainerLayout& layout, const std::string& body)
{
    if (body.size() < 16)
        return;
    layout.formatTag = static_cast<int>(littleEndian(body, 0, 2));
    layout.bitsPerSample = static_cast<int>(littleEndian(body, 14, 2));
    const auto channels = littleEndian(body, 2, 2), blockAlign = littleEndian(body, 12, 2);
    layout.bytesPerSample = channels > 0 && blockAlign % channels == 0 ? static_cast<int>(blockAlign / channels) : 0;
    if (layout.formatTag == 0xfffe && body.size() >= 26)
    {
        layout.extensible = true;
        layout.formatTag = static_cast<int>(littleEndian(body, 24, 2));
    }
    else if (layout.formatTag != 1 && layout.formatTag != 3 && body.size() >= 20 && littleEndian(body, 16, 2) >= 2)
        layout.samplesPerBlock = static_cast<int>(littleEndian(body, 18, 2)); // ADPCM, GSM: cbSize, then this
}

// RIFF, RF64 and BW64: 32-bit little-endian sizes, chunks padded to even lengths; RF64's ds64
// chunk holds the 64-bit sizes where the 32-bit ones say 0xFFFFFFFF.
ContainerLayout readRiff(const ReadAt& read, std::uint64_t fileSize, const std::string& head)
{
    ContainerLayout layout;
    layout.container = head.compare(0, 4, "RIFF") == 0 ? "RIFF" : "RF64";
    const bool rf64 = layout.container == "RF64";
    const auto riffSize = static_cast<std::uint32_t>(littleEndian(head, 4, 4));
    std::optional<std::uint64_t> ds64Riff, ds64Data, ds64Frames;
    std::uint64_t ds64RiffAt = 0, ds64DataAt = 0, ds64FramesAt = 0;
    std::uint64_t blockAlign = 0;

    std::uint64_t at = 12;
    while (at + 8 <= fileSize)
    {
        const auto header = read(at, 8);
        if (header.size() < 8)
            break;
        const auto id = header.substr(0, 4);
        const auto size = static_cast<std::uint32_t>(littleEndian(header, 4, 4));
        const auto body = at + 8;
        if (id == "data")
        {
            std::optional<std::uint64_t> declared = size;
            if (rf64 && size == 0xffffffffu)
                declared = ds64Data.value_or(0) != 0 ? ds64Data : std::nullopt;
            else if (isPlaceholderSize(size))
                declared = std::nullopt;
            judgeData(layout, "data", body, declared, fileSize);
            if (layout.sizeUnknown && rf64 && ds64Data)
            {
                // ffmpeg on a pipe leaves the ds64 sizes at 0: show the decoder the real ones.
                layout.patches.push_back({ ds64RiffAt, littleEndianBytes(fileSize - 8, 8) });
                layout.patches.push_back({ ds64DataAt, littleEndianBytes(layout.dataBytes, 8) });
                if (ds64Frames == 0u && blockAlign > 0 && (layout.formatTag == 1 || layout.formatTag == 3))
                    layout.patches.push_back({ ds64FramesAt, littleEndianBytes(layout.dataBytes / blockAlign, 8) });
            }
            if (layout.sizeUnknown || ! layout.truncation.empty())
                break;
            // What follows the audio: a chunk cut short there loses no audio.
            at = body + layout.dataBytes + (layout.dataBytes & 1);
            while (at + 8 <= fileSize)
            {
                const auto next = read(at, 8);
                const auto nextSize = littleEndian(next, 4, 4);
                if (at + 8 + nextSize > fileSize)
                {
                    layout.warnings.push_back("its " + next.substr(0, 4) + " chunk after the audio is cut short");
                    break;
                }
                at += 8 + nextSize + (nextSize & 1);
            }
            break;
        }
        if (id == "fmt ")
        {
            const auto fmt = read(body, std::min<std::uint32_t>(size, 64));
            readFmt(layout, fmt);
            blockAlign = fmt.size() >= 14 ? littleEndian(fmt, 12, 2) : 0;
        }
        else if (id == "fact" && size >= 4)
        {
            const auto frames = littleEndian(read(body, 4), 0, 4);
            if (frames != 0xffffffffu)
                layout.factFrames = static_cast<std::int64_t>(frames);
            else if (ds64Frames.value_or(0) != 0)
                layout.factFrames = static_cast<std::int64_t>(*ds64Frames);
        }
        else if (id == "ds64" && size >= 24)
        {
            const auto fields = read(body, 24);
            if (fields.size() == 24)
            {
                ds64Riff = littleEndian(fields, 0, 8);
                ds64Data = littleEndian(fields, 8, 8);
                ds64Frames = littleEndian(fields, 16, 8);
                ds64RiffAt = body;
                ds64DataAt = body + 8;
                ds64FramesAt = body + 16;
            }
        }
        at = body + size + (size & 1);
    }
    if (layout.dataOffset == 0)
        return layout; // no data chunk: the decoder says what it makes of that

    layout.understood = true;
    const std::optional<std::uint64_t> declaredFile
        = rf64 && riffSize == 0xffffffffu ? (ds64Riff.value_or(0) != 0 ? ds64Riff : std::nullopt)
                                          : (isPlaceholderSize(riffSize) ? std::nullopt : std::optional<std::uint64_t>(riffSize));
    if (declaredFile && ! layout.sizeUnknown && *declaredFile + 8 != fileSize)
        layout.warnings.push_back("its " + layout.container + " size says " + describeBytes(*declaredFile + 8)
                                  + ", the file has " + describeBytes(fileSize));
    return layout;
}

// Wave64: GUID chunk names, 64-bit little-endian sizes that count the 24-byte chunk header,
// chunks aligned to 8 bytes.
ContainerLayout readWave64(const ReadAt& read, std::uint64_t fileSize, const std::string& head)
{
    ContainerLayout layout;
    layout.container = "W64";
    const auto fileDeclared = littleEndian(head, 16, 8);
    std::uint64_t at = 40;
    while (at + 24 <= fileSize)
    {
        const auto header = read(at, 24);
        if (header.size() < 24 || header.compare(4, 12, w64Tail) != 0)
            break;
        const auto id = header.substr(0, 4);
        const auto size = littleEndian(header, 16, 8);
        if (size < 24)
            break;
        const auto body = at + 24;
        if (id == "data")
        {
            judgeData(layout, "data", body, size - 24, fileSize);
            layout.understood = true;
            break;
        }
        if (id == "fmt ")
        {
            readFmt(layout, read(body, static_cast<std::size_t>(std::min<std::uint64_t>(size - 24, 64))));
            // The decoder takes an extensible fmt's samples for integers whatever its sub-format
            // says: show it the plain float tag instead.
            if (layout.extensible && layout.formatTag == 3)
                layout.patches.push_back({ body, littleEndianBytes(3, 2) });
        }
        else if (id == "fact" && size >= 32)
            layout.factFrames = static_cast<std::int64_t>(littleEndian(read(body, 8), 0, 8));
        at += (size + 7) & ~std::uint64_t(7);
    }
    if (layout.understood && layout.truncation.empty() && fileDeclared != fileSize)
        layout.warnings.push_back("its riff size says " + describeBytes(fileDeclared) + ", the file has "
                                  + describeBytes(fileSize));
    return layout;
}

// AIFF and AIFF-C: 32-bit big-endian sizes; SSND's size counts its 8-byte offset and block
// size fields, and its audio starts `offset` bytes after them.
ContainerLayout readAiff(const ReadAt& read, std::uint64_t fileSize, const std::string& head)
{
    ContainerLayout layout;
    layout.container = "AIFF";
    const auto formSize = static_cast<std::uint32_t>(bigEndian(head, 4, 4));
    std::uint64_t at = 12;
    while (at + 8 <= fileSize)
    {
        const auto header = read(at, 8);
        if (header.size() < 8)
            break;
        const auto size = static_cast<std::uint32_t>(bigEndian(header, 4, 4));
        if (header.compare(0, 4, "SSND") == 0)
        {
            const auto fields = read(at + 8, 8);
            if (fields.size() < 8 || size < 8)
                break;
            const auto offset = bigEndian(fields, 0, 4);
            const auto start = at + 16 + offset;
            const std::optional<std::uint64_t> declared
                = isPlaceholderSize(size) ? std::nullopt : std::optional<std::uint64_t>(size - std::min<std::uint64_t>(size, 8 + offset));
            judgeData(layout, "SSND", start, declared, fileSize);
            layout.understood = true;
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (layout.understood && ! layout.sizeUnknown && ! isPlaceholderSize(formSize)
        && std::uint64_t(formSize) + 8 != fileSize && layout.truncation.empty())
        layout.warnings.push_back("its FORM size says " + describeBytes(std::uint64_t(formSize) + 8) + ", the file has "
                                  + describeBytes(fileSize));
    return layout;
}

// The format flags an ALAC `desc` chunk should carry for the bit depth in its magic cookie
// (`kuki`: the 24-byte ALACSpecificConfig, bare or after a QuickTime "frma" atom and its own
// "alac" atom header), 0 if the cookie gives none of 16, 20, 24 or 32.
std::uint32_t alacFlagsFromCookie(const std::string& cookie)
{
    const std::size_t config = cookie.size() >= 24 + 24 && cookie.compare(4, 4, "frma") == 0 ? 24 : 0;
    if (cookie.size() < config + 24)
        return 0;
    switch (static_cast<unsigned char>(cookie[config + 5]))
    {
        case 16: return 1;
        case 20: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// CAF: 64-bit big-endian chunk sizes; a data chunk of size -1 runs to the end of the file (as
// a writer on a pipe leaves it). Its body starts with a 4-byte edit count. ffmpeg's ALAC files
// leave the `desc` format flags, which give the bit depth, at 0; the cookie has it.
ContainerLayout readCaf(const ReadAt& read, std::uint64_t fileSize)
{
    ContainerLayout layout;
    layout.container = "CAF";
    std::uint64_t at = 8;
    std::uint64_t alacFlagsAt = 0;
    while (at + 12 <= fileSize)
    {
        const auto header = read(at, 12);
        if (header.size() < 12)
            break;
        const auto size = bigEndian(header, 4, 8);
        if (header.compare(0, 4, "desc") == 0 && size >= 32)
        {
            const auto desc = read(at + 12, 32);
            if (desc.size() == 32 && desc.compare(8, 4, "alac") == 0 && bigEndian(desc, 12, 4) == 0)
                alacFlagsAt = at + 12 + 12;
        }
        else if (header.compare(0, 4, "kuki") == 0 && alacFlagsAt != 0 && size <= 4096)
        {
            if (const auto flags = alacFlagsFromCookie(read(at + 12, static_cast<std::size_t>(size))); flags != 0)
                layout.patches.push_back({ alacFlagsAt, bigEndianBytes(flags, 4) });
        }
        else if (header.compare(0, 4, "data") == 0)
        {
            const bool unknown = size == ~std::uint64_t(0);
            judgeData(layout, "data", at + 16, unknown ? std::nullopt : std::optional<std::uint64_t>(size - std::min<std::uint64_t>(size, 4)),
                      fileSize);
            if (unknown)
                layout.patches.push_back({ at + 4, bigEndianBytes(fileSize - at - 12, 8) });
            layout.understood = true;
            break;
        }
        if (size > fileSize)
            break;
        at += 12 + size;
    }
    return layout;
}
} // namespace

bool isPlaceholderSize(std::uint32_t size) noexcept
{
    return (size >= 0x7f000000u && size < 0x7f010000u) || size >= 0x7fff0000u;
}

ContainerLayout readLayout(const ReadAt& read, std::uint64_t fileSize)
{
    const auto head = read(0, 40);
    if (head.size() >= 12 && (head.compare(0, 4, "RIFF") == 0 || head.compare(0, 4, "RF64") == 0 || head.compare(0, 4, "BW64") == 0)
        && head.compare(8, 4, "WAVE") == 0)
        return readRiff(read, fileSize, head);
    if (head.size() >= 40 && head.compare(0, 16, w64Riff) == 0)
        return readWave64(read, fileSize, head);
    if (head.size() >= 12 && head.compare(0, 4, "FORM") == 0 && (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0))
        return readAiff(read, fileSize, head);
    if (head.size() >= 8 && head.compare(0, 4, "caff") == 0)
        return readCaf(read, fileSize);
    return {};
}

bool startsLikeAudio(const std::string& first) noexcept
{
    const auto startsWith = [&](const char* magic) { return first.compare(0, std::char_traits<char>::length(magic), magic) == 0; };
    if (startsWith("RIFF") || startsWith("RF64") || startsWith("BW64") || startsWith("FORM") || startsWith("caff")
        || startsWith("fLaC") || startsWith("OggS") || startsWith("ID3") || startsWith(".snd"))
        return true;
    if (first.size() >= 16 && first.compare(0, 16, w64Riff) == 0)
        return true;
    // An MPEG audio frame header: 11 sync bits, a version other than "reserved", a layer, a
    // bitrate index other than "bad" and a sample rate index other than "reserved".
    if (first.size() >= 4)
    {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(first[i]); };
        return b(0) == 0xff && (b(1) & 0xe0) == 0xe0 && (b(1) & 0x18) != 0x08 && (b(1) & 0x06) != 0
               && (b(2) & 0xf0) != 0xf0 && (b(2) & 0x0c) != 0x0c;
    }
    return false;
}
} // namespace ondrel::render
