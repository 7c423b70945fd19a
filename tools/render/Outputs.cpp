/*
 * Decides what an output name stands for and whether and how it may be written. Names are sorted
 * into streams, devices and files; checkOutput(), formatFor() and bitsFor() refuse bad requests by
 * throwing, and placeFor() turns a name into the AtomicFile that receives the data. The file
 * system is asked anew at each call, so an answer holds only for that moment.
 */
#include "Outputs.h"

#include "AudioFiles.h"
#include "ExitCodes.h"
#include "Platform.h"

#include <filesystem>

namespace ondrel::render
{
juce::File fileFor(const std::string& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(name.c_str()));
}

bool isStream(const std::string& name)
{
    return name == standardStream;
}

bool isDevice(const std::string& name)
{
    return ! isStream(name) && platform::kindOf(name) == platform::FileKind::other;
}

bool writesToStdout(const std::string& name)
{
    return isStream(name) || (isDevice(name) && platform::isStandardOutput(name));
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (isStream(a) || isStream(b))
        return false;
    // Equal paths are one file even when nothing exists there yet. equivalent() needs existing
    // files but also sees through links; with an error code it returns false instead of throwing.
    if (fileFor(a) == fileFor(b))
        return true;
    std::error_code error;
    return std::filesystem::equivalent(fileFor(a).getFullPathName().toStdString(),
                                       fileFor(b).getFullPathName().toStdString(), error);
}

std::string fileIdentity(const std::string& name)
{
    if (isStream(name))
        return name;
    const auto full = fileFor(name).getFullPathName().toStdString();
    // The prefixes keep the two sorts of key apart, so that no path can pass for a device and
    // inode pair.
    if (const auto identity = platform::identityOf(full); ! identity.empty())
        return "file " + identity;
    return "path " + full;
}

void checkOutput(const std::string& name, const std::string* input, bool force)
{
    if (isStream(name) || isDevice(name))
        return;
    const auto file = fileFor(name);
    // Tested whatever force says: --force never allows writing over the input.
    if (input != nullptr && sameFile(name, *input))
        throw Failure(Exit::outputIsInput, "output " + name + " is the input file; choose another name");
    if (file.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": it is a directory");
    if (file.existsAsFile() && ! force)
        throw Failure(Exit::outputExists, "output " + name + " exists; use --force to replace it");
}

OutputFormat formatFor(const std::string& name, const Options& options)
{
    // A device with a known extension goes on to the rules for files: a fifo "out.flac" gets FLAC,
    // and --format wav with it is refused.
    if (isStream(name) || (isDevice(name) && ! outputFormatForName(name)))
        return options.format.value_or(OutputFormat::wav);
    const auto byName = outputFormatForName(name);
    if (! byName && options.format)
        return *options.format;
    if (! byName)
        throw Failure(Exit::usage, "OUT must end in .wav, .flac, .aif, .aiff or .aifc (or give --format), got '" + name + "'");
    if (options.format && *options.format != *byName)
        throw Failure(Exit::usage, std::string("--format ") + extensionOf(*options.format) + " does not match OUT '" + name + "'");
    return *byName;
}

int bitsFor(OutputFormat format, const Options& options)
{
    const auto bits = options.bits.value_or(defaultBits(format));
    // Only an explicit --bits 32 ends here, as FLAC's default is 24.
    if (bits == 32 && format == OutputFormat::flac)
        throw Failure(Exit::usage, "FLAC holds integers only: use --bits 16 or 24");
    return bits;
}

std::unique_ptr<AtomicFile> placeFor(const std::string& name)
{
    if (isStream(name))
        return AtomicFile::toStream();
    if (isDevice(name))
        return AtomicFile::toStream(name);
    std::error_code error;
    // With "link.wav" pointing to "real/a.wav", the temporary file is made in "real" and renamed
    // there. canonical() fails for a name that does not exist yet, which is then used as given.
    const auto real = std::filesystem::canonical(fileFor(name).getFullPathName().toStdString(), error);
    return std::make_unique<AtomicFile>(error ? fileFor(name) : juce::File(juce::String::fromUTF8(real.c_str())));
}

} // namespace ondrel::render
