// ondrel-render on every kind of input a user has: each encoding libsndfile reads, streams on
// stdin and through a fifo, cut-short and damaged files; output containers; batches. Files
// from other writers, compressed WAVs and their lengths: RenderInputTest.cpp.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace ondrel::render::test;

namespace
{
// Overwrites four bytes in place, lowest byte first, so 0x7ffff024 is stored as 24 f0 ff 7f. The
// string must already reach at + 4: the index is not checked and nothing is appended.
void writeLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The inverse of writeLittleEndian32, with the same demand that at + 4 lies within the string. The
// cast through unsigned char matters where char is signed: a byte of 0xff would otherwise widen to
// 0xffffffff and set all the bits above it.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// A WAV as streaming writers leave it: RIFF and data sizes 0xFFFFFFFF, or sox's placeholders.
std::string withStreamingHeader(std::string wav, std::uint32_t riffSize = 0xffffffffu, std::uint32_t dataSize = 0xffffffffu)
{
    // The copy taken by value is patched, so the caller keeps its original. The RIFF size sits at
    // offset 4, straight after the four letters of the chunk name.
    writeLittleEndian32(wav, 4, riffSize);
    // The data size follows the first "data" in the bytes. The input therefore has to be a whole
    // WAV whose header comes before its samples; audio bytes that happen to spell the word come
    // later and are not reached.
    writeLittleEndian32(wav, wav.find("data") + 4, dataSize);
    return wav;
}

// A WAV with a broadcast extension chunk (BWF).
void writeBroadcastWav(const std::string& path, const juce::AudioBuffer<float>& samples, double rate)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = samples.getNumChannels();
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT leaves only this helper, not the test that called it, so a failure here is recorded
    // and the caller goes on.
    ASSERT_NE(file, nullptr);
    SF_BROADCAST_INFO bext {};
    std::strcpy(bext.description, "take 3");
    std::strcpy(bext.originator, "tests");
    std::strcpy(bext.origination_date, "2026-01-01");
    std::strcpy(bext.origination_time, "12:00:00");
    // The chunk is part of the header, so it has to be set before the first samples are written.
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    // libsndfile takes frames in turn, for stereo L0 R0 L1 R1, while the buffer holds each channel
    // separately. The count given to sf_writef_float is in frames, not single values, which is why
    // it is getNumSamples() and not the vector's size.
    std::vector<float> interleaved;
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
            interleaved.push_back(samples.getSample(ch, i));
    sf_writef_float(file, interleaved.data(), samples.getNumSamples());
    sf_close(file);
}

// Feeds bytes into a fifo from another thread, as a recorder would.
class FifoWriter
{
public:
    // The fifo is made here, before the thread starts, so it exists as soon as the constructor
    // returns and a renderer started next finds it. mkfifo fails on a name that is already taken,
    // so the caller has to clear the path first.
    FifoWriter(const std::string& path, std::string content) : bytes(std::move(content))
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // The path is copied because the thread may outlive the caller's string. The thread also
        // reads bytes through this, so the object must stay where it is until the join.
        writer = std::thread([this, path] {
            // Opening a fifo for writing blocks until somebody opens it for reading. That is why
            // this happens on the thread: in the constructor it would wait for a renderer that has
            // not been started yet.
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            for (std::size_t done = 0; done < bytes.size();)
            {
                // A write may take fewer bytes than offered, so the loop advances by what was
                // really taken. A reader that gives up early makes the write fail, which ends the
                // loop; this relies on the test ignoring SIGPIPE, whose default action would kill
                // the test process.
                const auto put = ::write(fd, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
                if (put <= 0)
                    break;
                done += static_cast<std::size_t>(put);
            }
            ::close(fd);
        });
    }
    // Waits until the content is delivered or refused. The thread cannot get past its open without
    // a reader, so a FifoWriter is only for paths that are then really opened.
    ~FifoWriter() { writer.join(); }

private:
    // Declared before the thread so that it is built first and destroyed last; the thread reads it
    // for as long as it runs.
    std::string bytes;
    std::thread writer;
};

// How the renderer gets the input: its path as an argument, its bytes on stdin with "-" as the
// argument, or the path of a fifo that a FifoWriter fills.
enum class Via { file, stdinPipe, fifo };
} // namespace

// Each row of the table makes an input file, delivers it in one of three ways and names the exit
// code. Accepted inputs are compared with the processor run directly on the decoded samples;
// refused ones must leave a one-line message and no output.
TEST(RenderFiles, EveryEncodingStreamAndDamageEndsAsItShould)
{
    TempDir dir;
    // A renderer that refuses its input may close the pipe while the test is still writing. With
    // the signal ignored, that write returns an error instead of ending the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    const auto stereo = testSignal(2, 24000, 44100.0, 0.7f);
    const auto mono = testSignal(1, 22050, 22050.0, 0.7f);
    // Opus does not take 44.1 kHz, so its rows need a signal of their own at 48 kHz.
    const auto stereo48 = testSignal(2, 24000, 48000.0, 0.7f);

    // Returns a function that writes the file later, when the loop reaches the row. It keeps a
    // pointer or a reference to the signal, not a copy, so the buffers above have to live as long
    // as the table.
    const auto sndfile = [&](int format, const juce::AudioBuffer<float>* samples = nullptr, double rate = 44100.0) {
        return [=, &stereo](const std::string& path) { writeSndfile(path, samples ? *samples : stereo, rate, format); };
    };
    // Goes through a real file because libsndfile writes to a path. The name must differ from the
    // row's own, as in y0.wav for y.wav, so that the intact file and the altered one stay apart.
    const auto bytesOf = [&](const std::function<void(const std::string&)>& make, const std::string& name) {
        make(dir.path(name));
        return readBytes(dir.path(name));
    };
    // Keeps the first two thirds of the bytes, so 9000 become 6000. The header at the front
    // survives and still announces the full length, which is what lets the renderer tell that
    // something is missing.
    const auto truncated = [&](const std::function<void(const std::string&)>& make, const std::string& name) {
        return [=](const std::string& path) {
            const auto bytes = bytesOf(make, name);
            writeBytes(path, bytes.substr(0, bytes.size() * 2 / 3));
        };
    };
    const auto wav24 = sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_24);

    // The extension in name goes with the container that make writes, and exitCode decides how
    // detail is read. Since make runs in the loop, a row costs nothing until its turn comes.
    struct Case
    {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> make;
        Via via;
        int exitCode;
        const char* detail; // accepted: part of input_format; refused: part of the message
    };
    const std::vector<Case> cases = {
        { "WAV 16-bit", "a.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16), Via::file, 0, "Signed 16 bit PCM" },
        { "WAV 24-bit", "b.wav", wav24, Via::file, 0, "Signed 24 bit PCM" },
        { "WAV 32-bit integer", "c.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_32), Via::file, 0, "Signed 32 bit PCM" },
        { "WAV 8-bit", "d.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_U8), Via::file, 0, "Unsigned 8 bit PCM" },
        { "WAV 32-bit float", "e.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT), Via::file, 0, "32 bit float" },
        { "WAV 64-bit float", "f.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_DOUBLE), Via::file, 0, "64 bit float" },
        { "WAV mu-law", "g.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_ULAW), Via::file, 0, "U-Law" },
        { "WAV A-law", "h.wav", sndfile(SF_FORMAT_WAV | SF_FORMAT_ALAW), Via::file, 0, "A-Law" },
        { "BWF", "l.wav", [&](const std::string& path) { writeBroadcastWav(path, stereo, 44100.0); }, Via::file, 0, "WAV" },
        { "RF64", "m.rf64", sndfile(SF_FORMAT_RF64 | SF_FORMAT_FLOAT), Via::file, 0, "RF64" },
        { "W64", "n.w64", sndfile(SF_FORMAT_W64 | SF_FORMAT_PCM_24), Via::file, 0, "W64" },
        { "AIFF 16-bit", "o.aiff", sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16), Via::file, 0, "AIFF" },
        { "AIFF-C A-law", "p.aifc", sndfile(SF_FORMAT_AIFF | SF_FORMAT_ALAW), Via::file, 0, "A-Law" },
        { "AIFF-C float", "q.aiff", sndfile(SF_FORMAT_AIFF | SF_FORMAT_FLOAT), Via::file, 0, "32 bit float" },
        { "FLAC 16-bit", "r.flac", sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), Via::file, 0, "FLAC" },
        { "FLAC 24-bit", "s.flac", sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_24), Via::file, 0, "FLAC" },
        { "Ogg Vorbis", "t.ogg", sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS), Via::file, 0, "Vorbis" },
        { "Ogg Opus", "u.opus", sndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, &stereo48, 48000.0), Via::file, 0, "Opus" },
        { "MP3", "v.mp3", sndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III), Via::file, 0, "MPEG Layer III" },
        { "CAF 24-bit", "w.caf", sndfile(SF_FORMAT_CAF | SF_FORMAT_PCM_24), Via::file, 0, "CAF" },
        { "CAF ALAC", "x.caf", sndfile(SF_FORMAT_CAF | SF_FORMAT_ALAC_24), Via::file, 0, "ALAC" },
        { "streaming WAV header", "y.wav", [&](const std::string& path) { writeBytes(path, withStreamingHeader(bytesOf(wav24, "y0.wav"))); },
          Via::file, 0, "Signed 24 bit PCM" },
        { "streaming WAV header as sox writes it", "y1.wav",
          [&](const std::string& path) { writeBytes(path, withStreamingHeader(bytesOf(wav24, "y10.wav"), 0x7ffff024u, 0x7ffff000u)); },
          Via::stdinPipe, 0, "Signed 24 bit PCM" },
        { "streaming WAV on stdin", "z.wav", [&](const std::string& path) { writeBytes(path, withStreamingHeader(bytesOf(wav24, "z0.wav"))); },
          Via::stdinPipe, 0, "Signed 24 bit PCM" },
        { "streaming WAV through a fifo", "fa.wav",
          [&](const std::string& path) { writeBytes(path, withStreamingHeader(bytesOf(wav24, "fa0.wav"))); }, Via::fifo, 0, "WAV" },
        { "WAV on stdin", "fb.wav", wav24, Via::stdinPipe, 0, "WAV" },
        { "FLAC on stdin", "fc.flac", sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_24), Via::stdinPipe, 0, "FLAC" },
        { "Ogg Vorbis through a fifo", "fd.ogg", sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS), Via::fifo, 0, "Vorbis" },
        // A stream without sizes that ends early is all there is: nothing says it was longer.
        { "cut-short stream without sizes", "fe.wav",
          [&](const std::string& path) {
              // The sizes are replaced before the cut, so the header that survives claims no
              // length. The row "truncated WAV on stdin" differs in just that: its header keeps
              // the true sizes, and it ends with 5 where this one ends with 0.
              const auto bytes = withStreamingHeader(bytesOf(wav24, "fe0.wav"));
              writeBytes(path, bytes.substr(0, bytes.size() / 2));
          },
          Via::stdinPipe, 0, "WAV" },
        { "truncated WAV", "ta.wav", truncated(wav24, "ta0.wav"), Via::file, 5, "is truncated" },
        { "truncated WAV on stdin", "tb.wav", truncated(wav24, "tb0.wav"), Via::stdinPipe, 5, "is truncated" },
        { "truncated WAV through a fifo", "tc.wav", truncated(wav24, "tc0.wav"), Via::fifo, 5, "is truncated" },
        { "truncated AIFF", "td.aiff", truncated(sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16), "td0.aiff"), Via::file, 5, "is truncated" },
        { "truncated W64", "te.w64", truncated(sndfile(SF_FORMAT_W64 | SF_FORMAT_PCM_24), "te0.w64"), Via::file, 5, "is truncated" },
        { "truncated RF64", "tf.rf64", truncated(sndfile(SF_FORMAT_RF64 | SF_FORMAT_FLOAT), "tf0.rf64"), Via::file, 5, "truncated" },
        { "truncated FLAC", "tg.flac", truncated(sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "tg0.flac"), Via::file, 5, "truncated" },
        { "truncated FLAC on stdin", "th.flac", truncated(sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "th0.flac"), Via::stdinPipe, 5, "truncated" },
        { "truncated CAF", "ti.caf", truncated(sndfile(SF_FORMAT_CAF | SF_FORMAT_PCM_24), "ti0.caf"), Via::file, 5, "truncated" },
        { "truncated Ogg", "tj.ogg", truncated(sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS), "tj0.ogg"), Via::file, 5, "truncated" },
        { "truncated Opus on stdin", "tk.opus", truncated(sndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, &stereo48, 48000.0), "tk0.opus"),
          Via::stdinPipe, 5, "truncated" },
        { "FLAC whose MD5 does not match", "da.flac",
          [&](const std::string& path) {
              auto bytes = bytesOf(sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "da0.flac");
              // A FLAC file starts with 4 bytes of marker and 4 of block header, and STREAMINFO
              // has 18 bytes before its MD5: the index 8 + 18 + 3 = 29 is the fourth byte of the
              // sum. Flipping one bit is sure to change it, and the audio frames stay intact, so
              // only the comparison after decoding can notice.
              bytes[8 + 18 + 3] = static_cast<char>(bytes[8 + 18 + 3] ^ 0x40); // inside STREAMINFO's MD5
              writeBytes(path, bytes);
          },
          Via::file, 5, "does not match the checksum" },
        { "not audio on stdin", "db.wav", [&](const std::string& path) { writeBytes(path, std::string(5000, 'x')); },
          Via::stdinPipe, 5, "not an audio file" },
        { "nothing on stdin", "dc.wav", [&](const std::string& path) { writeBytes(path, ""); }, Via::stdinPipe, 7, "empty" },
        { "three channels on stdin", "dd.wav",
          [&](const std::string& path) { writeSndfile(path, testSignal(3, 1000, 44100.0), 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16); },
          Via::stdinPipe, 6, "3 channels" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto in = dir.path(c.name);
        c.make(in);
        const auto out = dir.path("out.wav");
        // All rows share one output name. A file left by the row before would be in the way of a
        // render without --force, and would make a refused input look as if it had written
        // something.
        std::filesystem::remove(out);

        // Qualified in full because a test body is a member of a class derived from testing::Test,
        // which has a member called Run that would be found first.
        ondrel::render::test::Run run;
        if (c.via == Via::file)
            run = runRenderer({ in, out, "--json" });
        else if (c.via == Via::stdinPipe)
            run = runRendererFeeding({ "-", out, "--json" }, readBytes(in));
        else
        {
            const auto fifo = dir.path("fifo");
            // mkfifo needs a free name, and the fifo of an earlier row is still there.
            std::filesystem::remove(fifo);
            // The writer has to exist before the renderer starts, and its destructor joins the
            // thread at the end of this block, after the run is over.
            FifoWriter writer(fifo, readBytes(in));
            run = runRenderer({ fifo, out, "--json" });
        }

        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE(contains(run.err, c.detail)) << run.err;
            // One newline means one line of message: a failure is reported once, without a trail
            // of follow-up errors.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(hasPartialFiles(dir.directory()));
            continue;
        }

        // The render is the processor run on the samples libsndfile decodes, bit for bit, at
        // the input's rate, channels and length, whatever the container.
        const auto summary = parseJson(run.out);
        EXPECT_TRUE(contains(summary["input_format"].toString().toStdString(), c.detail)) << run.out;
        // The file is read from disk even when the renderer got it through a pipe. The bytes are
        // the same, so the way of delivery must not show in the result.
        const auto input = readAudio(in);
        const auto rendered = readAudio(out);
        EXPECT_EQ(rendered.sampleRate, input.sampleRate);
        EXPECT_TRUE(rendered.floatingPoint);
        EXPECT_EQ(static_cast<juce::int64>(summary["length_samples"]), input.samples.getNumSamples());
        const auto expected = processDirectly(input.samples, input.sampleRate, 512, true);
        EXPECT_EQ(firstDifference(rendered.samples, expected), "");
    }
}

// One input is rendered into several containers, to stdout, to a fifo and through a symbolic link.
// Later checks compare with f.wav and i.flac made earlier in this test, so the order of the steps
// matters.
TEST(RenderFiles, OutputContainersAndStdoutHoldTheSameRender)
{
    TempDir dir;
    const auto in = dir.path("in.wav");
    writeAudio(in, testSignal(2, 30000, 48000.0, 1.2f), 48000.0);
    // Hands back the decoded samples, which can be compared across containers where the bytes
    // cannot. The check inside is an EXPECT because ASSERT returns without a value and cannot be
    // used in a function that returns one.
    const auto renderTo = [&](const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments { in, dir.path(name) };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto run = runRenderer(arguments);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        return readAudio(dir.path(name));
    };

    // Float in WAV and AIFF, and 24 bits in WAV, AIFF and FLAC (FLAC's default), hold the same
    // samples: the container changes nothing, the dither is the same sequence.
    const auto floatWav = renderTo("f.wav");

    // A float WAV's fmt chunk has the cbSize field (0) that readers expect of a format other
    // than integer PCM, mono and stereo alike, and its RIFF size still adds up.
    writeAudio(dir.path("mono.wav"), testSignal(1, 30000, 44100.0), 44100.0);
    ASSERT_EQ(runRenderer({ dir.path("mono.wav"), dir.path("fm.wav") }).exitCode, 0);
    for (const auto* name : { "f.wav", "fm.wav" })
    {
        const auto bytes = readBytes(dir.path(name));
        // The checks below read up to offset 37, and a shorter file would make the reads run past
        // its end, so this one has to stop the test.
        ASSERT_GT(bytes.size(), 40u);
        EXPECT_EQ(bytes.substr(12, 4), "fmt ") << name;
        // The 16 bytes of a plain fmt chunk plus the 2 of cbSize make 18. The chunk's content
        // starts at offset 20, so cbSize is found at 20 + 16 = 36.
        EXPECT_EQ(littleEndian32(bytes, 16), 18u) << name;
        // Four bytes are read where the format tag has two; the upper half is the channel count. A
        // stereo file gives 0x00020003, and the mask leaves 3.
        EXPECT_EQ(littleEndian32(bytes, 20) & 0xffffu, 3u) << name; // WAVE_FORMAT_IEEE_FLOAT
        // Built with a length, because a literal of zeros would end at the first one and compare
        // as an empty string.
        EXPECT_EQ(bytes.substr(36, 2), std::string(2, '\0')) << name;
        // The RIFF size counts what follows it, so the 8 bytes of name and size are left out.
        EXPECT_EQ(littleEndian32(bytes, 4), bytes.size() - 8) << name;
    }
    EXPECT_EQ(readAudio(dir.path("fm.wav")).samples.getNumSamples(), 30000);
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        int container;
        int encoding;
        // The file whose samples must match, which has to be rendered by an earlier row or before
        // the table. Null marks the first file of its bit depth, the one the later rows are
        // measured against.
        const char* sameAs;
    };
    const Case cases[] = {
        { "f.aiff", {}, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, "f.wav" },
        { "f.AIF", {}, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, "f.wav" },
        { "f.aifc", {}, SF_FORMAT_AIFF, SF_FORMAT_FLOAT, "f.wav" },
        { "i.wav", { "--bits", "24" }, SF_FORMAT_WAV, SF_FORMAT_PCM_24, nullptr },
        { "i.flac", {}, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, "i.wav" },
        { "i.aiff", { "--bits", "24" }, SF_FORMAT_AIFF, SF_FORMAT_PCM_24, "i.wav" },
        { "s.wav", { "--bits", "16" }, SF_FORMAT_WAV, SF_FORMAT_PCM_16, nullptr },
        { "s.flac", { "--bits", "16" }, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, "s.wav" },
    };
    for (const auto& c : cases)
    {
        const auto audio = renderTo(c.name, c.extra);
        // libsndfile packs the container and the sample encoding into one number; the two masks
        // take them apart.
        EXPECT_EQ(audio.format & SF_FORMAT_TYPEMASK, c.container) << c.name;
        EXPECT_EQ(audio.format & SF_FORMAT_SUBMASK, c.encoding) << c.name;
        if (c.sameAs != nullptr)
        {
            EXPECT_EQ(firstDifference(audio.samples, readAudio(dir.path(c.sameAs)).samples), "") << c.name;
        }
    }

    // stdout gets the very bytes of the file, the summary goes to stderr.
    for (const auto& [format, file] : { std::pair<std::string, std::string> { "wav", "f.wav" }, { "flac", "i.flac" } })
    {
        // A "-" has no extension to tell the container, so --format names it. No --bits is given,
        // so these runs use the same defaults as f.wav and i.flac and can match them byte for
        // byte.
        const auto run = runRenderer({ in, "-", "--format", format });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, readBytes(dir.path(file))) << format;
        EXPECT_TRUE(contains(run.err, "output        stdout")) << run.err;
    }
    // With the audio on stdout, the JSON moves to stderr. The bytes equal those of the render from
    // a file, so nothing about the source gets into the output.
    const auto piped = runRendererFeeding({ "-", "-", "--json" }, readBytes(in));
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, readBytes(dir.path("f.wav")));
    EXPECT_EQ(parseJson(piped.err)["input"].toString(), "stdin");

    // A fifo as OUT is written like stdout and stays a fifo; through a symbolic link the linked
    // file is replaced and the link stays.
    {
        const auto fifo = dir.path("out.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        // The reader must be waiting before the renderer runs, since opening the fifo for writing
        // blocks without one. It sees the end of the stream when the renderer closes, and the join
        // comes before received is read, so the two threads never touch it together.
        std::thread reader([&] {
            std::ifstream stream(fifo, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(stream), {});
        });
        const auto run = runRenderer({ in, fifo });
        reader.join();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(received, readBytes(dir.path("f.wav")));
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));

        // The old content shows whether the target was really replaced, and because it exists the
        // run needs --force.
        writeBytes(dir.path("target.wav"), "old");
        std::filesystem::create_symlink(dir.path("target.wav"), dir.path("link.wav"));
        EXPECT_EQ(runRenderer({ in, dir.path("link.wav"), "--force" }).exitCode, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.wav")));
        EXPECT_EQ(readBytes(dir.path("target.wav")), readBytes(dir.path("f.wav")));
    }

    // A stream that fails part way leaves stdout empty and says so in its exit code.
    const auto bytes = readBytes(in);
    // The header still states the full length, so half the bytes is an error. What has gone to
    // stdout cannot be taken back, so empty output means that the fault was found before the first
    // byte was sent.
    const auto broken = runRendererFeeding({ "-", "-" }, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(broken.exitCode, 5) << broken.err;
    EXPECT_EQ(broken.out, "");

    // What cannot be written is refused before anything is read.
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { in, dir.path("x.flac"), "--bits", "32" }, { in, dir.path("x.mp3") }, { in, dir.path("x.wav"), "--format", "flac" },
             { in, "-", "--format", "flac", "--bits", "32" } })
    {
        const auto run = runRenderer(arguments);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(RenderFiles, NonFiniteInputIsCountedAndLeftOutOfThePeak)
{
    TempDir dir;
    auto signal = testSignal(2, 48000, 48000.0, 0.9f);
    // Taken before the three samples are overwritten. The exact comparison below therefore needs
    // the largest value to occur somewhere other than at those three places.
    float finitePeak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            finitePeak = std::max(finitePeak, std::abs(signal.getSample(ch, i)));
    // One NaN and both infinities, spread over the two channels, so the expected 3 counts single
    // samples across channels.
    signal.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());
    signal.setSample(0, 2000, std::numeric_limits<float>::infinity());
    signal.setSample(1, 5000, -std::numeric_limits<float>::infinity());
    writeAudio(dir.path("bad.wav"), signal, 48000.0);

    const auto run = runRenderer({ dir.path("bad.wav"), dir.path("out.wav"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "3 input samples are not finite")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const auto summary = parseJson(run.out);
    EXPECT_EQ(static_cast<int>(summary["nonfinite_input_samples"]), 3);
    // Exact on purpose: a float widens to double without loss, so the JSON has to carry enough
    // digits to give back the same value.
    EXPECT_EQ(static_cast<double>(summary["input_peak"]), static_cast<double>(finitePeak));
    EXPECT_FALSE(summary["input_integrated_lufs"].isVoid()); // the loudness meter reads them as 0

    const auto text = runRenderer({ dir.path("bad.wav"), dir.path("out.wav"), "--force" });
    EXPECT_TRUE(contains(text.out, "bad input     3 samples not finite")) << text.out;

    writeAudio(dir.path("good.wav"), testSignal(2, 8192, 48000.0, 0.9f), 48000.0);
    // The counterpart: with finite input there is no warning and no "bad input" line, so the
    // checks above cannot pass on text that is printed every time.
    const auto clean = runRenderer({ dir.path("good.wav"), dir.path("clean.wav") });
    EXPECT_EQ(clean.err, "");
    EXPECT_FALSE(contains(clean.out, "bad input"));
}

// Eight inputs, two of them bad, are rendered with one job and with three. The outputs must equal
// separate renders byte for byte, so neither the failures nor the number of jobs may show in them.
TEST(RenderFiles, BatchRendersInParallelAndABadFileFailsAlone)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path("in"));
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i)
    {
        const auto name = dir.path("in/take" + std::to_string(i) + (i % 2 == 0 ? ".wav" : ".flac"));
        // Different lengths and rates, so that a processor carried from file to file would show.
        const double rate = i % 2 == 0 ? 44100.0 : 96000.0;
        // Even numbers are stereo float WAVs, odd ones mono 24-bit FLACs. For i = 3 that is one
        // channel, 20000 + 3 * 3000 = 29000 samples at 96 kHz.
        writeAudio(name, testSignal(2 - i % 2, 20000 + 3000 * i, rate, 0.5f + 0.3f * static_cast<float>(i)), rate,
                   i % 2 == 0 ? 32 : 24, i % 2 == 0 ? FileFormat::wav : FileFormat::flac);
        inputs.push_back(name);
    }
    {
        const auto bytes = readBytes(inputs[0]);
        writeBytes(dir.path("in/cut.wav"), bytes.substr(0, bytes.size() / 2));
    }
    writeSndfile(dir.path("in/voice.ogg"), testSignal(1, 30000, 44100.0), 44100.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    auto all = inputs;
    // The order becomes take0, take1, cut, take2, missing, take3, take4, voice. Good files follow
    // each bad one, so a batch that stopped at a failure would come out short.
    all.insert(all.begin() + 2, dir.path("in/cut.wav"));
    all.insert(all.begin() + 4, dir.path("in/missing.wav"));
    all.push_back(dir.path("in/voice.ogg"));

    for (const auto* jobs : { "1", "3" })
    {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        // A directory for each number of jobs, so the second pass does not meet the files of the
        // first. The one called out1 is used again at the end of the test.
        const auto outDir = dir.path(std::string("out") + jobs);
        auto arguments = all;
        for (const auto* option : { "--output-dir", outDir.c_str(), "--suffix", "-clip", "--jobs", jobs, "--set", "Soft=6dB" })
            arguments.emplace_back(option);
        const auto run = runRenderer(arguments);

        // The cut file comes before the missing one, so a batch that returned the code of its last
        // failure would end with 3 here.
        EXPECT_EQ(run.exitCode, 5) << "the highest of 5 (cut) and 3 (missing)\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        EXPECT_TRUE(contains(run.err, "cut.wav: input ")) << run.err;
        EXPECT_TRUE(contains(run.err, "missing.wav: input file")) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 8) << run.out; // 6 files, the total, the settings
        EXPECT_TRUE(contains(run.out, "\nparameters: gain=0dB ")) << run.out;
        EXPECT_TRUE(contains(run.out, "total: 6 of 8 files rendered, 2 failed")) << run.out;
        EXPECT_TRUE(contains(run.out, std::string(", ") + jobs + (std::string(jobs) == "1" ? " job)" : " jobs)"))) << run.out;

        // Each output is what rendering that file on its own gives, byte for byte.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outDir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Sorted first, because a directory is listed in no fixed order. voice.ogg comes out as a
        // WAV, while the other files keep the container they came in.
        EXPECT_EQ(names, (std::vector<std::string> { "take0-clip.wav", "take1-clip.flac", "take2-clip.wav", "take3-clip.flac",
                                                     "take4-clip.wav", "voice-clip.wav" }));
        for (const auto& input : inputs)
        {
            const auto stem = std::filesystem::path(input).stem().string();
            const auto extension = std::filesystem::path(input).extension().string();
            const auto single = dir.path(stem + "-single" + extension);
            // The parameter is spelled differently from the batch's Soft=6dB, so equal bytes also
            // show that case and unit make no difference. --force is needed because the second
            // pass writes the same names again.
            ASSERT_EQ(runRenderer({ input, single, "--set", "soft=6", "--force" }).exitCode, 0);
            EXPECT_EQ(readBytes(outDir + "/" + stem + "-clip" + extension), readBytes(single)) << stem;
        }
    }

    // JSON: one object a line per file, then the total.
    const auto json = runRenderer({ inputs[0], dir.path("in/missing.wav"), "--output-dir", dir.path("j"), "--json" });
    EXPECT_EQ(json.exitCode, 3);
    std::vector<std::string> lines;
    std::stringstream stream(json.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    const auto total = parseJson(lines.back());
    EXPECT_EQ(static_cast<int>(total["files"]), 2);
    EXPECT_EQ(static_cast<int>(total["failed"]), 1);
    EXPECT_EQ(static_cast<int>(total["exit_code"]), 3);
    EXPECT_TRUE(static_cast<bool>(total["parameters"]["digital_clip"]));
    EXPECT_EQ(static_cast<double>(total["parameters"]["size"]), 3.34);
    int failures = 0;
    // Leaves out the last line, which is the total and carries a code of its own. Counting
    // failures works whichever of the two files is reported first.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        failures += static_cast<int>(parseJson(lines[i])["exit_code"]) != 0 ? 1 : 0;
    EXPECT_EQ(failures, 1);

    // Two inputs that would land on one name, and an existing output without --force.
    std::filesystem::create_directory(dir.path("in2"));
    // Both inputs are called take0.wav and would become x/take0.wav. The run is refused before the
    // output directory is made, which the next check relies on.
    std::filesystem::copy_file(inputs[0], dir.path("in2/take0.wav"));
    EXPECT_EQ(runRenderer({ inputs[0], dir.path("in2/take0.wav"), "--output-dir", dir.path("x") }).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path("x")));
    // take0-clip.wav is already in out1 from the pass with one job, so this run meets an existing
    // file.
    const auto existing = runRenderer({ inputs[0], "--output-dir", dir.path("out1"), "--suffix", "-clip" });
    EXPECT_EQ(existing.exitCode, 15) << existing.err;
}

TEST(RenderFiles, EveryWayOfRunningMeasuresTheSame)
{
    // A single render measures its output on a thread of its own; a batch, one-sample blocks
    // (read, written and measured in chunks) and measuring only (-n, with one file or several)
    // give the same figures to the last bit, over enough blocks to fill the meter thread's
    // queue, for float output and for dithered integers (measured after the quantising).
    // --no-meters gives the same sample peaks and no loudness or true peak at all.
    TempDir dir;
    const auto in = dir.path("in.wav");
    auto signal = testSignal(2, 44100 * 8, 44100.0, 1.4f);
    // A single NaN makes the count of non-finite samples 1, so comparing that figure between the
    // runs is more than comparing zeros.
    signal.setSample(1, 1000, std::numeric_limits<float>::quiet_NaN());
    writeAudio(in, signal, 44100.0);
    // The first list holds the figures that --no-meters keeps, the second those it turns into
    // null. A new key in the summary belongs in the one or the other.
    const std::vector<const char*> peaks { "input_peak", "nonfinite_input_samples", "output_peak", "output_samples_over",
                                           "clipped_in_conversion" };
    const std::vector<const char*> loudness { "output_true_peak", "input_integrated_lufs", "input_loudness_range_lu",
                                              "input_short_term_max_lufs", "output_integrated_lufs",
                                              "output_loudness_range_lu", "output_short_term_max_lufs" };
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments; // before --json and --bits
        bool writes;
        bool metered;
    };
    // The second argument of a row that writes has to be the output path or --output-dir, because
    // the loop works out from it which file to read. The rows with -n may name the same input
    // twice, since nothing is written that could collide.
    const Case cases[] = {
        { "batch", { in, "--output-dir", dir.path("batch"), "--force" }, true, true },
        { "one-sample blocks", { in, dir.path("small.wav"), "--block-size", "1", "--force" }, true, true },
        { "no meters", { in, dir.path("unmetered.wav"), "--no-meters", "--force" }, true, false },
        { "measured only", { in, "-n" }, false, true },
        { "measured only, two files", { in, in, "-n", "--no-meters" }, false, false },
    };
    for (const auto* bits : { "32", "16" })
    {
        SCOPED_TRACE(std::string("bits ") + bits);
        const auto single = runRenderer({ in, dir.path(std::string("single") + bits + ".wav"), "--json", "--bits", bits });
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const auto a = parseJson(single.out);
        for (const auto& c : cases)
        {
            if (! c.writes && std::string(bits) != "32")
                continue; // nothing written, nothing quantised
            SCOPED_TRACE(c.what);
            auto arguments = c.arguments;
            arguments.push_back("--json");
            if (c.writes)
                arguments.insert(arguments.end(), { "--bits", bits });
            // A listing of the directory just before the run, so that a row that only measures can
            // show it added nothing.
            const auto before = dir.entries();
            const auto run = runRenderer(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // A batch prints a line for each file and then the total, so only the first line is
            // compared. A single run has its one object there as well.
            const auto b = parseJson(run.out.substr(0, run.out.find('\n')));
            EXPECT_EQ(static_cast<bool>(b["meters"]), c.metered);
            for (const auto* key : peaks)
            {
                ASSERT_TRUE(a.hasProperty(key)) << key;
                EXPECT_EQ(static_cast<double>(a[key]), static_cast<double>(b[key])) << key;
            }
            for (const auto* key : loudness)
            {
                ASSERT_TRUE(a.hasProperty(key) && b.hasProperty(key)) << key;
                if (c.metered)
                {
                    // A null converts to 0.0, so comparing the numbers alone would let null pass
                    // for a real zero. Whether both are null is checked first.
                    EXPECT_EQ(a[key].isVoid(), b[key].isVoid()) << key;
                    EXPECT_EQ(static_cast<double>(a[key]), static_cast<double>(b[key])) << key;
                }
                else
                {
                    EXPECT_TRUE(b[key].isVoid()) << key;
                }
            }
            if (c.writes)
            {
                const auto written = c.arguments[1] == "--output-dir" ? dir.path("batch") + "/in.wav" : c.arguments[1];
                EXPECT_EQ(readBytes(written), readBytes(dir.path(std::string("single") + bits + ".wav")));
            }
            else
            {
                EXPECT_EQ(dir.entries(), before);
                EXPECT_TRUE(b["output"].isVoid());
                // Works for just these rows: { in, -n } gives 2 - 1 = 1 line, and two inputs with
                // two options give 4 - 1 = 3, two files and the total.
                EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(c.arguments.size()) - 1)
                    << run.out; // a line for each file, and the total when there are several
            }
        }
    }
}

TEST(RenderFiles, InterruptedBatchLeavesNoPartialFileAndOnlyCompleteOnes)
{
    // One short file, which may well be done before the signal, and three long ones, which are
    // not: whatever was finished stays, whole; nothing else is left.
    TempDir dir;
    std::vector<std::string> arguments;
    std::map<std::string, int> lengths;
    for (int i = 0; i < 4; ++i)
    {
        const auto name = "in" + std::to_string(i) + ".wav";
        // At 22050 Hz this is 0.1 s for the first file and 20 s for the others. One-sample blocks
        // slow the long ones down further, and four jobs let all of them be under way when the
        // signal comes.
        lengths[name] = i == 0 ? 2205 : 22050 * 20;
        writeAudio(dir.path(name), testSignal(1, lengths[name], 22050.0), 22050.0);
        arguments.push_back(dir.path(name));
    }
    const auto outDir = dir.path("out");
    for (const auto* option : { "--output-dir", outDir.c_str(), "--jobs", "4", "--block-size", "1" })
        arguments.emplace_back(option);

    const auto interruption = interruptWhileWriting(arguments, outDir, SIGINT);
    const bool finished = WIFEXITED(interruption.status) && WEXITSTATUS(interruption.status) == 0;
    // Without a partial file seen, or a finished run, the signal would have come too early for the
    // test to prove anything.
    EXPECT_TRUE(interruption.sawPartial || finished);
    // The process has to die of SIGINT itself and not exit with a code of its own, so that whoever
    // started it can see it was interrupted.
    EXPECT_TRUE(finished || (WIFSIGNALED(interruption.status) && WTERMSIG(interruption.status) == SIGINT))
        << interruption.status;
    EXPECT_FALSE(hasPartialFiles(outDir));
    std::size_t present = 0;
    for (const auto& entry : std::filesystem::directory_iterator(outDir))
    {
        const auto name = entry.path().filename().string();
        // No suffix is given, so outputs carry the names of their inputs. The count comes before
        // the lookup because operator[] would add an unknown name with length 0.
        ASSERT_EQ(lengths.count(name), 1u) << name;
        EXPECT_EQ(readAudio(entry.path().string()).samples.getNumSamples(), lengths[name]) << name;
        ++present;
    }
    if (finished)
    {
        EXPECT_EQ(present, lengths.size());
    }
}

TEST(RenderFiles, SummaryReportsTheLoudnessOfAKnownSignal)
{
    // EBU Tech 3341's first case through the binary: a 1 kHz stereo sine at -23 dBFS reads
    // -23.0 LUFS, in and (far below the curve's knee, so unchanged) out; a steady tone has no
    // loudness range.
    TempDir dir;
    // Six seconds are enough to fill the three-second window of the short-term measure.
    juce::AudioBuffer<float> sine(2, 48000 * 6);
    // -23 dBFS is the peak of the sine: 10^(-23/20) is about 0.0708. Its mean square is 3 dB lower
    // in each channel, and adding two equal channels brings those 3 dB back.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample(ch, i, static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0)));
    writeAudio(dir.path("sine.wav"), sine, 48000.0);
    const auto run = runRenderer({ dir.path("sine.wav"), dir.path("out.wav"), "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = parseJson(run.out);
    for (const auto* key : { "input_integrated_lufs", "output_integrated_lufs", "input_short_term_max_lufs", "output_short_term_max_lufs" })
        EXPECT_NEAR(static_cast<double>(summary[key]), -23.0, 0.05) << key << "\n" << run.out;
    for (const auto* key : { "input_loudness_range_lu", "output_loudness_range_lu" })
        EXPECT_NEAR(static_cast<double>(summary[key]), 0.0, 0.1) << key;

    // The text rounds to one decimal, which the tolerance of 0.05 above roughly matches. --force
    // is needed because out.wav is there from the JSON run.
    const auto text = runRenderer({ dir.path("sine.wav"), dir.path("out.wav"), "--force" });
    EXPECT_TRUE(contains(text.out, "integrated    -23.0 LUFS in, -23.0 LUFS out")) << text.out;
    EXPECT_TRUE(contains(text.out, "short-term    -23.0 LUFS in, -23.0 LUFS out")) << text.out;
}
