// ondrel-render on files as sox, ffmpeg and lame write them, and as a writer on a pipe or a
// careless one leaves them: each renders whole, decoded right, or is refused with the reason.
// The files are made at test time from one source signal.
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ondrel::render::test;

namespace
{
// Runs a shell command line; its exit status (-1 if it did not end normally).
int shell(const std::string& command)
{
    const auto status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const char* tool)
{
    return shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

// A shell word for a path.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (const auto c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Python that edits the file named by $OUT in place: `edit` gets its bytes as `b` (a bytearray)
// and struct as `s`.
std::string python(const std::string& edit)
{
    return "python3 -c " + quoted("import os,struct as s\np=os.environ['OUT']\nb=bytearray(open(p,'rb').read())\n" + edit
                                  + "\nopen(p,'wb').write(b)");
}

// What libsndfile decodes from a file, as far as it goes (for an MP3 without a Xing header it
// may stop before or after its own length estimate).
juce::AudioBuffer<float> libsndfileDecode(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("libsndfile does not open " + path);
    std::vector<float> all, block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t got = 0; (got = sf_readf_float(file, block.data(), 4096)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    const auto frames = static_cast<int>(all.size() / static_cast<std::size_t>(info.channels));
    juce::AudioBuffer<float> samples(info.channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            samples.setSample(ch, i, all[static_cast<std::size_t>(i * info.channels + ch)]);
    return samples;
}

// What a valid file must decode to.
enum class Expect
{
    source,   // exactly the source's samples: the encoding is lossless
    decoded,  // what libsndfile decodes from the file, cut to `length`
    mpeg,     // an MP3: `length` as ffmpeg decodes it, and libsndfile's decode where it has one
    refused,
};

struct Case
{
    const char* what;
    std::string make;       // shell: writes $OUT from $SRC (stereo, 16-bit, 44100 Hz, 1 s) or $SRC48 (48 kHz)
    bool onStdin;           // fed through a pipe rather than named
    Expect expect;
    int exitCode;
    std::int64_t length;    // decoded: the length it must render at; 0: the source's
    const char* message;    // refused: part of the one error line; accepted: part of stderr, "" for none
};
} // namespace

TEST(RenderInput, FilesFromEveryWriterRenderWholeOrAreRefusedWithTheReason)
{
    for (const auto* tool : { "sox", "ffmpeg", "lame", "python3" })
        if (! haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test)";

    TempDir dir;
    const int sourceLength = 44100;
    const auto source = testSignal(2, sourceLength, 44100.0, 0.7f);
    writeAudio(dir.path("src.wav"), source, 44100.0, 16);
    const auto sourceSamples = readAudio(dir.path("src.wav")).samples;
    writeAudio(dir.path("src48.wav"), testSignal(2, 48000, 48000.0, 0.7f), 48000.0, 16);
    // libsndfile's own compressed WAVs (its IMA ADPCM writer's fact is half what it should be).
    const auto short24k = testSignal(2, 24000, 44100.0, 0.7f);
    writeSndfile(dir.path("sf-ima.wav"), short24k, 44100.0, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    writeSndfile(dir.path("sf-ms.wav"), short24k, 44100.0, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM);
    writeSndfile(dir.path("sf-gsm.wav"), testSignal(1, 22050, 22050.0, 0.7f), 22050.0, SF_FORMAT_WAV | SF_FORMAT_GSM610);
    const auto copy = [&](const char* name) { return "cp " + quoted(dir.path(name)) + " \"$OUT\""; };
    const std::string ff = "ffmpeg -nostdin -loglevel error -y -i \"$SRC\" ";
    const std::string oneSecondMono = "sox \"$SRC\" -c 1 ";

    const std::vector<Case> cases = {
        // MP3s whose length no header gives: decoded to the end, not to libsndfile's estimate.
        { "VBR MP3 without a Xing header", "lame --quiet -V2 -t \"$SRC\" \"$OUT\"", false, Expect::mpeg, 0, 0, "" },
        { "VBR MP3 from lame on a pipe", "lame --quiet -V2 \"$SRC\" - | cat > \"$OUT\"", true, Expect::mpeg, 0, 0, "" },
        { "CBR MP3 without a Xing header", ff + "-f mp3 -write_xing 0 \"$OUT\"", false, Expect::mpeg, 0, 0, "" },
        { "CBR MP3 from ffmpeg on a pipe", ff + "-f mp3 - | cat > \"$OUT\"", true, Expect::mpeg, 0, 0, "" },
        { "VBR MP3 with a Xing header", "lame --quiet -V2 \"$SRC\" \"$OUT\"", false, Expect::mpeg, 0, 0, "" },
        // The samples as the fmt chunk says they are, sub-format included.
        { "W64 of 32-bit floats", ff + "-c:a pcm_f32le -f w64 \"$OUT\"", false, Expect::source, 0, 0, "" },
        { "W64 of 64-bit floats", ff + "-c:a pcm_f64le -f w64 \"$OUT\"", false, Expect::source, 0, 0, "" },
        { "extensible WAV whose sub-format calls 24-bit samples float",
          "sox \"$SRC\" -b 24 \"$OUT\".wav && mv \"$OUT\".wav \"$OUT\" && "
              + python("i=b.find(b'fmt ')+8\nassert s.unpack('<H',b[i:i+2])[0]==0xfffe\nb[i+24:i+26]=s.pack('<H',3)"),
          false, Expect::refused, 5, 0, "24-bit float samples" },
        { "WAV of 32-bit floats with a fact chunk", "sox \"$SRC\" -e floating-point -b 32 \"$OUT\".wav && mv \"$OUT\".wav \"$OUT\"",
          false, Expect::source, 0, 0, "" },
        { "24-bit samples in 32-bit words, fmt without extension",
          "python3 -c " + quoted("import os,struct as s\nd=b''.join(s.pack('<ii',(i*1000)<<8,-(i*1000)<<8) for i in range(4000))\n"
                                 "f=s.pack('<HHIIHH',1,2,44100,44100*8,8,24)\n"
                                 "open(os.environ['OUT'],'wb').write(b'RIFF'+s.pack('<I',36+len(d))+b'WAVEfmt '+s.pack('<I',16)+f+b'data'+s.pack('<I',len(d))+d)"),
          false, Expect::decoded, 0, 4000, "" },
        // Size fields that disagree without cutting audio: a warning, the audio whole.
        { "MS ADPCM whose bytes per second are off by one", "sox \"$SRC48\" -t wav -e ms-adpcm \"$OUT\"", false, Expect::decoded, 0, 48000, "" },
        { "RIFF size a little too large", "cp \"$SRC\" \"$OUT\" && " + python("b[4:8]=s.pack('<I',s.unpack('<I',b[4:8])[0]+100)"),
          false, Expect::source, 0, 0, "RIFF size says" },
        { "chunk after the audio cut short", "cp \"$SRC\" \"$OUT\" && " + python("b+=b'LIST'+s.pack('<I',1000)+b'INFOISFT'"),
          false, Expect::source, 0, 0, "LIST chunk after the audio is cut short" },
        { "data chunk cut short", "cp \"$SRC\" \"$OUT\" && " + python("del b[-1000:]"), false, Expect::refused, 5, 0,
          "data chunk says 176400 bytes of audio, the file holds 175400" },
        { "AIFF SSND chunk cut short", "sox \"$SRC\" \"$OUT\".aiff && mv \"$OUT\".aiff \"$OUT\" && " + python("del b[-1000:]"), false,
          Expect::refused, 5, 0, "SSND chunk says" },
        // `fact` gives a compressed WAV's length.
        { "IMA ADPCM with fact", "sox \"$SRC\" -t wav -e ima-adpcm \"$OUT\"", false, Expect::decoded, 0, sourceLength, "" },
        { "MS ADPCM with fact", "sox \"$SRC\" -t wav -e ms-adpcm \"$OUT\"", false, Expect::decoded, 0, sourceLength, "" },
        { "GSM 6.10 with fact", oneSecondMono + "-r 22050 -t wav -e gsm-full-rate \"$OUT\"", false, Expect::decoded, 0, 22050, "" },
        { "IMA ADPCM from libsndfile", copy("sf-ima.wav"), false, Expect::decoded, 0, 24492, "fact chunk says 12246 samples" },
        { "MS ADPCM from libsndfile", copy("sf-ms.wav"), false, Expect::decoded, 0, 24000, "" },
        { "GSM 6.10 from libsndfile", copy("sf-gsm.wav"), false, Expect::decoded, 0, 22050, "" },
        // Writers on a pipe leave placeholder sizes.
        { "AIFF from sox on a pipe", "sox \"$SRC\" -t aiff - | cat > \"$OUT\"", true, Expect::source, 0, 0, "" },
        { "AIFF-C from sox on a pipe", "sox \"$SRC\" -t aifc - | cat > \"$OUT\"", true, Expect::source, 0, 0, "" },
        { "AIFF from sox on a pipe, as a file", "sox \"$SRC\" -t aiff - | cat > \"$OUT\"", false, Expect::source, 0, 0, "" },
        { "RF64 from ffmpeg on a pipe", ff + "-f wav -rf64 always - | cat > \"$OUT\"", true, Expect::source, 0, 0, "" },
        { "CAF from ffmpeg on a pipe", ff + "-f caf - | cat > \"$OUT\"", true, Expect::source, 0, 0, "" },
        { "WAV from sox on a pipe", "sox \"$SRC\" -t wav - | cat > \"$OUT\"", true, Expect::source, 0, 0, "" },
        { "ALAC in CAF from ffmpeg", ff + "-c:a alac -f caf \"$OUT\"", false, Expect::source, 0, 0, "" },
        // Nothing to render, or nothing a reader knows.
        { "empty FLAC", "sox \"$SRC\" \"$OUT\".flac trim 0 0 && mv \"$OUT\".flac \"$OUT\"", false, Expect::refused, 7, 0,
          "holds no audio" },
        { "zeros on a pipe", "head -c 100000 /dev/zero > \"$OUT\"", true, Expect::refused, 5, 0, "its first bytes start no format" },
        { "text on a pipe", "seq 1 20000 > \"$OUT\"", true, Expect::refused, 5, 0, "its first bytes start no format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto in = dir.path("in");
        const auto out = dir.path("out.wav");
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        ASSERT_EQ(shell("SRC=" + quoted(dir.path("src.wav")) + " SRC48=" + quoted(dir.path("src48.wav")) + " OUT=" + quoted(in)
                        + " sh -c " + quoted("{ " + c.make + "; } >/dev/null")),
                  0);

        const auto run = c.onStdin ? runRendererFeeding({ "-", out, "--json" }, readBytes(in)) : runRenderer({ in, out, "--json" });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (run.exitCode != c.exitCode)
            continue;
        if (c.expect == Expect::refused)
        {
            EXPECT_TRUE(contains(run.err, c.message)) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(hasPartialFiles(dir.directory()));
            continue;
        }
        if (*c.message == 0)
            EXPECT_EQ(run.err, "");
        else
            EXPECT_TRUE(contains(run.err, std::string("warning: input ")) && contains(run.err, c.message)) << run.err;

        const auto rendered = readAudio(out);
        const auto length = static_cast<juce::int64>(parseJson(run.out)["length_samples"]);
        EXPECT_EQ(length, rendered.samples.getNumSamples());
        juce::AudioBuffer<float> expected;
        if (c.expect == Expect::source)
            expected = processDirectly(sourceSamples, 44100.0, 512, true);
        else if (c.expect == Expect::decoded)
        {
            auto decoded = readAudio(in);
            ASSERT_GE(decoded.samples.getNumSamples(), c.length);
            decoded.samples.setSize(decoded.samples.getNumChannels(), static_cast<int>(c.length), true);
            expected = processDirectly(decoded.samples, decoded.sampleRate, 512, true);
        }
        else
        {
            // The length every decoder gets by decoding to the end; libsndfile's own decode,
            // which may stop early, must agree with the render as far as it goes, but for the
            // last few samples that the processor's lookahead takes from beyond its end.
            const auto bytes = shell("test $(ffmpeg -nostdin -loglevel error -i " + quoted(in) + " -f s16le - | wc -c) -eq "
                                     + std::to_string(length * 4));
            EXPECT_EQ(bytes, 0) << "ffmpeg decodes another length than " << length;
            EXPECT_GE(length, sourceLength);
            const auto decoded = libsndfileDecode(in);
            const int common = decoded.getNumSamples() - 256;
            ASSERT_GT(common, 0);
            juce::AudioBuffer<float> head(2, common), whole(2, common);
            const auto direct = processDirectly(decoded, 44100.0, 512, true);
            for (int ch = 0; ch < 2; ++ch)
            {
                head.copyFrom(ch, 0, direct, ch, 0, common);
                whole.copyFrom(ch, 0, rendered.samples, ch, 0, common);
            }
            EXPECT_EQ(firstDifference(whole, head), "");
            continue;
        }
        EXPECT_EQ(firstDifference(rendered.samples, expected), "");
    }
}

// The FLAC check reads the file through its descriptor: with no /proc (a container, another
// system) a good FLAC renders and a damaged one is still refused.
TEST(RenderInput, FlacIsCheckedWithoutProc)
{
    if (shell("unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot hide /proc here (needs unshare and mount in a namespace of its own)";
    TempDir dir;
    writeAudio(dir.path("good.flac"), testSignal(2, 30000, 44100.0), 44100.0, 16, FileFormat::flac);
    auto damaged = readBytes(dir.path("good.flac"));
    damaged[8 + 18 + 3] = static_cast<char>(damaged[8 + 18 + 3] ^ 0x40); // inside STREAMINFO's MD5
    writeBytes(dir.path("damaged.flac"), damaged);

    const struct
    {
        const char* name;
        int exitCode;
    } cases[] = { { "good.flac", 0 }, { "damaged.flac", 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = dir.path(std::string(c.name) + ".wav");
        const auto status = shell("unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' " + quoted(ONDREL_RENDER_BINARY)
                                  + " " + quoted(dir.path(c.name)) + " " + quoted(out) + " >/dev/null 2>" + quoted(dir.path("err")));
        const auto err = readBytes(dir.path("err"));
        EXPECT_EQ(status, c.exitCode) << err;
        EXPECT_EQ(std::filesystem::exists(out), c.exitCode == 0);
        if (c.exitCode != 0)
            EXPECT_TRUE(contains(err, "does not match the checksum")) << err;
        else
            EXPECT_EQ(err, "");
    }
}

// What does not fit in the temporary directory, a copy of stdin or the output for stdout made
// whole there first, says so, naming TMPDIR, and leaves nothing behind.
TEST(RenderInput, AFullTemporaryDirectoryIsNamed)
{
    TempDir dir;
    writeAudio(dir.path("in.wav"), testSignal(2, 44100, 44100.0), 44100.0, 16);
    std::filesystem::create_directory(dir.path("tmp"));
    const auto tmp = dir.path("tmp");
    const struct
    {
        const char* what;
        std::string redirections; // of the renderer's IN and OUT
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        { "stdin", "<" + quoted(dir.path("in.wav")), "- " + quoted(dir.path("out.wav")), 4,
          "cannot read stdin: no room to keep it in the temporary directory " + tmp + " (TMPDIR)" },
        { "stdout", ">" + quoted(dir.path("out.wav")) + " ", quoted(dir.path("in.wav")) + " -", 16,
          "writing stdout (made whole first in the temporary directory " + tmp + ", TMPDIR) failed" },
        { "stdout, no temporary directory", ">" + quoted(dir.path("out.wav")) + " TMPDIR=" + quoted(dir.path("none")),
          quoted(dir.path("in.wav")) + " -", 16,
          "cannot write to stdout: cannot make it whole first in the temporary directory " + dir.path("none") + " (TMPDIR)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.path("out.wav"));
        // A file size limit of 50 KiB makes writing the 176 kB stream or its 353 kB render fail
        // as a full disk would; the output file given to the shell is opened before the limit.
        // (A TMPDIR in the case's redirections comes later and wins.)
        const auto status = shell("TMPDIR=" + quoted(tmp) + " " + c.redirections + " sh -c 'ulimit -f 100; trap \"\" XFSZ; exec \"$0\" "
                                  + c.arguments + "' " + quoted(ONDREL_RENDER_BINARY) + " 2>" + quoted(dir.path("err")));
        const auto err = readBytes(dir.path("err"));
        EXPECT_EQ(status, c.exitCode) << err;
        EXPECT_TRUE(contains(err, c.message)) << err;
        EXPECT_TRUE(! std::filesystem::exists(dir.path("out.wav")) || std::filesystem::file_size(dir.path("out.wav")) == 0);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
}

// A finite sample too large for the processor's input stage (2^100 after the gain) is read as 0
// like a NaN: the renderer counts it, says so on stderr and in both summaries, and leaves it
// out of the input peak.
TEST(RenderInput, SamplesBeyondTheInputStageAreCountedLikeNonFiniteOnes)
{
    TempDir dir;
    const struct
    {
        const char* what;
        float hot;       // the value of three of the input's samples
        float gain;      // dB
        int beyond;      // how many the renderer must count
    } cases[] = {
        { "2^101 at 0 dB", 0x1p101f, 0.0f, 3 },
        { "2^99 at 0 dB", 0x1p99f, 0.0f, 0 },
        { "2^99 at +12 dB", 0x1p99f, 12.0f, 3 },
        { "2^101 at -12 dB", 0x1p101f, -12.0f, 0 },
    };
    auto signal = testSignal(2, 24000, 48000.0, 0.9f);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            peak = std::max(peak, std::abs(signal.getSample(ch, i)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto input = signal;
        input.setSample(0, 100, c.hot);
        input.setSample(1, 2000, -c.hot);
        input.setSample(0, 20000, c.hot);
        writeAudio(dir.path("hot.wav"), input, 48000.0);
        const auto gain = "gain=" + std::to_string(c.gain);

        const auto run = runRenderer({ dir.path("hot.wav"), dir.path("out.wav"), "--force", "--json", "--set", gain });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(contains(run.err, "3 input samples are beyond the input stage's limit"), c.beyond > 0) << run.err;
        const auto summary = parseJson(run.out);
        EXPECT_EQ(static_cast<int>(summary["input_samples_beyond_limit"]), c.beyond);
        EXPECT_EQ(static_cast<int>(summary["nonfinite_input_samples"]), 0);
        if (c.beyond > 0)
        {
            EXPECT_EQ(static_cast<double>(summary["input_peak"]), static_cast<double>(peak));
        }
        const auto expected = processDirectly(input, 48000.0, 512, true, [&](juce::AudioProcessor& p) {
            for (auto* parameter : p.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter); ranged && ranged->getParameterID() == "gain")
                    ranged->setValueNotifyingHost(ranged->convertTo0to1(c.gain));
        });
        EXPECT_EQ(firstDifference(readAudio(dir.path("out.wav")).samples, expected), "");

        const auto text = runRenderer({ dir.path("hot.wav"), dir.path("out.wav"), "--force", "--set", gain });
        EXPECT_EQ(contains(text.out, "3 samples beyond the input stage's limit, read as 0"), c.beyond > 0) << text.out;
    }
}

// File names are bytes: an output made from a name that is not UTF-8 keeps it byte for byte,
// and the JSON summary, escaping what is not UTF-8, parses and gives the bytes back (as
// Python's surrogateescape reads them).
TEST(RenderInput, NamesThatAreNotUtf8AreKeptAndTheirJsonParses)
{
    if (! haveTool("python3"))
        GTEST_SKIP() << "python3 is not installed (scripts/deps.sh test)";
    TempDir dir;
    std::filesystem::create_directory(dir.path("out"));
    const std::string names[] = { "caf\xe9.wav", "caf\xc3\xa9.wav", "half\xe2\x82.wav", "\xff\xfe.flac" };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        writeAudio(dir.path(name), testSignal(2, 4000, 44100.0), 44100.0, 16);
        const auto run = runRenderer({ dir.path(name), "--output-dir", dir.path("out"), "--json" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.path("out/" + name)));

        // A byte that is not UTF-8 is written as a lone surrogate (\udcXX), which the JSON grammar
        // allows and Python reads back into the bytes; the framework's own parser refuses lone
        // surrogates from JUCE 8 on, so it reads only the lines that are UTF-8 throughout.
        const auto firstLine = run.out.substr(0, run.out.find('\n'));
        if (firstLine.find("\\udc") == std::string::npos)
        {
            EXPECT_TRUE(parseJson(firstLine).isObject()) << firstLine;
        }
        writeBytes(dir.path("summary.json"), firstLine);
        ASSERT_EQ(shell("python3 -c " + quoted("import json,os,sys\nd=json.load(open(sys.argv[1],'rb'))\n"
                                               "open(sys.argv[2],'wb').write(os.fsencode(d['input'])+b'|'+os.fsencode(d['output']))")
                        + " " + quoted(dir.path("summary.json")) + " " + quoted(dir.path("names"))),
                  0)
            << firstLine;
        EXPECT_EQ(readBytes(dir.path("names")), dir.path(name) + "|" + dir.path("out/" + name));
    }
}

namespace
{
// The samples of a WAV's data chunk, as bytes (the headers of a streamed and a file output differ).
std::string dataOf(const std::string& wav)
{
    const auto at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}
} // namespace

// --stream renders stdin to stdout as it arrives, with nothing kept on disk (a file size limit
// far below the stream's size does not stop it), and gives the same samples as the same bytes
// rendered as a file. What it cannot stream it refuses, saying what it reads.
TEST(RenderInput, StdinToStdoutStreamsAndMatchesTheFileRender)
{
    for (const auto* tool : { "sox", "ffmpeg" })
        if (! haveTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/deps.sh test)";
    TempDir dir;
    writeAudio(dir.path("src.wav"), testSignal(2, 2 * 44100 + 123, 44100.0, 0.7f), 44100.0, 16);
    const std::string ff = "ffmpeg -nostdin -loglevel error -y -i \"$SRC\" ";
    const struct
    {
        const char* what;
        std::string make;
        std::vector<std::string> options;
    } cases[] = {
        { "16-bit WAV", "cp \"$SRC\" \"$OUT\"", {} },
        { "24-bit WAV, 16-bit out", "sox \"$SRC\" -b 24 -t wav \"$OUT\"", { "--bits", "16" } },
        { "8-bit WAV, blocks of 1000", "sox \"$SRC\" -b 8 -t wav \"$OUT\"", { "--block-size", "1000" } },
        { "float WAV from sox on a pipe", "sox \"$SRC\" -e floating-point -b 32 -t wav - | cat > \"$OUT\"", {} },
        { "64-bit float WAV, no latency compensation", ff + "-c:a pcm_f64le -f wav \"$OUT\"", { "--no-latency-compensation" } },
        { "RF64 from ffmpeg on a pipe, 24-bit out", ff + "-f wav -rf64 always - | cat > \"$OUT\"", { "--bits", "24" } },
        { "mono 32-bit integer WAV", "sox \"$SRC\" -c 1 -b 32 -t wav \"$OUT\"", {} },
        { "blocks of 1 without loudness meters", "cp \"$SRC\" \"$OUT\"", { "--block-size", "1", "--no-meters" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto in = dir.path("in");
        ASSERT_EQ(shell("SRC=" + quoted(dir.path("src.wav")) + " OUT=" + quoted(in) + " sh -c " + quoted("{ " + c.make + "; } >/dev/null")), 0);
        std::string options;
        for (const auto& o : c.options)
            options += " " + o;

        // 100 blocks of 512 bytes: far less than the input and the output.
        const auto status = shell("(ulimit -f 100; exec " + quoted(ONDREL_RENDER_BINARY) + " - - --stream --json" + options + ") <" + quoted(in)
                                  + " 2>" + quoted(dir.path("err")) + " | cat >" + quoted(dir.path("streamed.wav")));
        const auto err = readBytes(dir.path("err"));
        ASSERT_EQ(status, 0) << err;
        EXPECT_TRUE(contains(err, "streamed")) << err;

        std::filesystem::remove(dir.path("file.wav"));
        std::vector<std::string> fileRun { in, dir.path("file.wav"), "--json" };
        fileRun.insert(fileRun.end(), c.options.begin(), c.options.end());
        const auto file = runRenderer(fileRun);
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const auto streamed = readBytes(dir.path("streamed.wav"));
        EXPECT_TRUE(dataOf(streamed) == dataOf(readBytes(dir.path("file.wav")))) << "the samples differ";
        EXPECT_EQ(static_cast<juce::int64>(parseJson(err.substr(err.find('{')))["length_samples"]),
                  static_cast<juce::int64>(parseJson(file.out)["length_samples"]));
        EXPECT_EQ(readAudio(dir.path("streamed.wav")).samples.getNumSamples(), 2 * 44100 + 123);
    }

    const auto wav = readBytes(dir.path("src.wav"));
    const struct
    {
        const char* what;
        std::string input;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
        std::size_t outputAtLeast; // bytes that went out before the failure
    } refused[] = {
        { "cut short", wav.substr(0, wav.size() / 2), { "-", "-", "--stream" }, 5, "input stdin is truncated: its data ended", 44 + 44100 * 8 / 2 },
        { "not WAV", std::string("FORM") + wav.substr(4), { "-", "-", "--stream" }, 5, "--stream reads WAV or RF64", 0 },
        { "to a file", wav, { "-", dir.path("x.wav"), "--stream" }, 2, "--stream renders stdin to stdout", 0 },
        { "-n with a file", wav, { dir.path("src.wav"), "--stream", "-n" }, 2, "with -n, \"-\" as IN", 0 },
        { "with --output-dir", wav, { "-", "--stream", "--output-dir", dir.path("d") }, 2, "--stream renders one stream", 0 },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        const auto run = runRendererFeeding(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_GE(run.out.size(), c.outputAtLeast);
        if (c.outputAtLeast == 0)
        {
            EXPECT_EQ(run.out, "");
        }
    }
}

// A streamed output that lands in a regular file gets its true sizes at the end (with the pad
// byte after data of an odd size), so that readers such as sox take it without a warning; one
// that is appended to keeps the sizes "unknown" and what came before it.
TEST(RenderInput, AStreamWrittenToAFileGetsItsSizes)
{
    if (! haveTool("sox"))
        GTEST_SKIP() << "sox is not installed (scripts/deps.sh test)";
    TempDir dir;
    const auto le32 = [](const std::string& bytes, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const struct
    {
        const char* what;
        int channels;
        int length;
        const char* options;
        const char* redirection;
        std::string before; // already in the file
        std::uint32_t dataSize; // 0xffffffff: left unknown
    } cases[] = {
        { "stereo float", 2, 1000, "", ">", "", 1000 * 8 },
        { "mono 24-bit, odd size", 1, 1001, "--bits 24", ">", "", 1001 * 3 },
        { "appended", 2, 1000, "", ">>", "before", 0xffffffffu },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeAudio(dir.path("in.wav"), testSignal(c.channels, c.length, 44100.0, 0.5f), 44100.0, 16);
        writeBytes(dir.path("out.wav"), c.before);
        ASSERT_EQ(shell(quoted(ONDREL_RENDER_BINARY) + " - - --stream " + c.options + " <" + quoted(dir.path("in.wav")) + " "
                        + c.redirection + quoted(dir.path("out.wav")) + " 2>/dev/null"),
                  0);
        const auto out = readBytes(dir.path("out.wav"));
        ASSERT_GE(out.size(), c.before.size() + 46);
        EXPECT_EQ(out.substr(0, c.before.size()), c.before);
        const auto wav = out.substr(c.before.size());
        EXPECT_EQ(le32(wav, 42), c.dataSize);
        if (c.dataSize == 0xffffffffu)
            continue;
        EXPECT_EQ(wav.size(), 46 + c.dataSize + (c.dataSize & 1));
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        ASSERT_EQ(shell("sox " + quoted(dir.path("out.wav")) + " -n 2>" + quoted(dir.path("err"))), 0);
        EXPECT_EQ(readBytes(dir.path("err")), "");
        EXPECT_EQ(readAudio(dir.path("out.wav")).samples.getNumSamples(), c.length);
    }
}

// -n with --stream measures stdin as it arrives: nothing is written, and the figures are those
// of the same file measured whole (with and without the loudness meters).
TEST(RenderInput, AStreamMeasuredOnlyWritesNothingAndMeasuresAsTheFile)
{
    TempDir dir;
    const auto in = dir.path("in.wav");
    writeAudio(in, testSignal(2, 44100 + 77, 44100.0, 0.9f), 44100.0, 24);
    for (const auto& extra : { std::vector<std::string> {}, std::vector<std::string> { "--no-meters" } })
    {
        SCOPED_TRACE(extra.empty() ? "meters" : "--no-meters");
        std::vector<std::string> streamed { "-", "--stream", "-n", "--json" };
        std::vector<std::string> whole { in, "-n", "--json" };
        streamed.insert(streamed.end(), extra.begin(), extra.end());
        whole.insert(whole.end(), extra.begin(), extra.end());
        const auto s = runRendererFeeding(streamed, readBytes(in));
        const auto w = runRenderer(whole);
        ASSERT_EQ(s.exitCode, 0) << s.err;
        ASSERT_EQ(w.exitCode, 0) << w.err;
        const auto a = parseJson(s.out);
        const auto b = parseJson(w.out);
        EXPECT_TRUE(a["output"].isVoid()) << s.out;
        EXPECT_EQ(static_cast<juce::int64>(a["length_samples"]), 44100 + 77);
        EXPECT_EQ(static_cast<bool>(a["meters"]), extra.empty());
        for (const auto* key : { "input_peak", "output_peak", "output_true_peak", "output_samples_over" })
            EXPECT_EQ(juce::JSON::toString(a[key]), juce::JSON::toString(b[key])) << key;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), std::filesystem::directory_iterator()), 1)
            << "something was written beside the input";
    }
}

// The output of a stream comes while the stream goes on: a second of it is out before the
// rest of the input has been written.
TEST(RenderInput, AStreamsOutputComesBeforeItsInputEnds)
{
    TempDir dir;
    writeAudio(dir.path("src.wav"), testSignal(2, 3 * 44100, 44100.0, 0.7f), 44100.0, 16);
    const auto wav = readBytes(dir.path("src.wav"));
    const auto firstPart = wav.size() - 44100 * 4; // all but the last second

    int toRenderer[2], fromRenderer[2];
    ASSERT_EQ(::pipe(toRenderer), 0);
    ASSERT_EQ(::pipe(fromRenderer), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toRenderer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromRenderer[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (const auto fd : { toRenderer[0], toRenderer[1], fromRenderer[0], fromRenderer[1] })
        posix_spawn_file_actions_addclose(&actions, fd);
    std::string binary = ONDREL_RENDER_BINARY, dash = "-";
    std::string streamOption = "--stream";
    char* arguments[] = { binary.data(), dash.data(), dash.data(), streamOption.data(), nullptr };
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toRenderer[0]);
    ::close(fromRenderer[1]);

    std::signal(SIGPIPE, SIG_IGN);
    // Writes wav[written, to) while taking whatever output comes, until that is done and at
    // least `outputWanted` bytes are out; false when nothing moves for 60 s.
    std::string out;
    std::size_t written = 0;
    const auto pump = [&](std::size_t to, std::size_t outputWanted) {
        while (written < to || out.size() < outputWanted)
        {
            pollfd fds[2] = { { fromRenderer[0], POLLIN, 0 }, { toRenderer[1], static_cast<short>(written < to ? POLLOUT : 0), 0 } };
            if (::poll(fds, 2, 60000) <= 0)
                return false;
            if (fds[0].revents != 0)
            {
                char chunk[65536];
                const auto got = ::read(fromRenderer[0], chunk, sizeof chunk);
                if (got <= 0)
                    return out.size() >= outputWanted && written >= to;
                out.append(chunk, static_cast<std::size_t>(got));
            }
            if ((fds[1].revents & POLLOUT) != 0)
            {
                // At most what POLLOUT promises room for, so the write does not block.
                const auto put = ::write(toRenderer[1], wav.data() + written, std::min<std::size_t>(4096, to - written));
                if (put <= 0)
                    return false;
                written += static_cast<std::size_t>(put);
            }
            else if (fds[1].revents != 0)
                return false;
        }
        return true;
    };

    // A second of output before the last second of input is written.
    EXPECT_TRUE(pump(firstPart, 44 + 44100 * 2 * 4)) << "no second of output after two of input (60 s waited)";
    EXPECT_TRUE(pump(wav.size(), 0));
    ::close(toRenderer[1]);
    // The rest, to the end of the output.
    for (;;)
    {
        pollfd ready { fromRenderer[0], POLLIN, 0 };
        char chunk[65536];
        const auto got = ::poll(&ready, 1, 60000) > 0 ? ::read(fromRenderer[0], chunk, sizeof chunk) : -1;
        if (got <= 0)
            break;
        out.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fromRenderer[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    writeBytes(dir.path("out.wav"), out);
    EXPECT_EQ(readAudio(dir.path("out.wav")).samples.getNumSamples(), 3 * 44100);
}
