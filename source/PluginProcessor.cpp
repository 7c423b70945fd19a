#include "PluginProcessor.h"

#include "StateBlob.h"

#include <cmath>

namespace
{
// Gain factor of a level in decibels, in single precision.
float decibelsToGain(float decibels) noexcept
{
    return std::pow(10.0f, decibels / 20.0f);
}
} // namespace

OndrelAudioProcessor::OndrelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMS", ondrel::params::createParameterLayout()),
      smoothedGain(decibelsToGain(apvts.getRawParameterValue(ondrel::params::gain)->load())),
      gainValue(apvts.getRawParameterValue(ondrel::params::gain)),
      shapeValue(apvts.getRawParameterValue(ondrel::params::shape)),
      sizeValue(apvts.getRawParameterValue(ondrel::params::size)),
      cropValue(apvts.getRawParameterValue(ondrel::params::crop)),
      gainCompensationValue(apvts.getRawParameterValue(ondrel::params::gainCompensation)),
      trimValue(apvts.getRawParameterValue(ondrel::params::trim)),
      digitalClipValue(apvts.getRawParameterValue(ondrel::params::digitalClip)),
      outValue(apvts.getRawParameterValue(ondrel::params::out))
{
    setLatencySamples(latencySamples);
}

OndrelAudioProcessor::~OndrelAudioProcessor() = default;

const juce::String OndrelAudioProcessor::getName() const { return "Ondrel"; }

void OndrelAudioProcessor::prepareToPlay(double sampleRate, int)
{
    gainSmoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * static_cast<double>(0.01f))));
}

void OndrelAudioProcessor::releaseResources() {}

void OndrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

double OndrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OndrelAudioProcessor::acceptsMidi() const { return false; }
bool OndrelAudioProcessor::producesMidi() const { return false; }
bool OndrelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OndrelAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool OndrelAudioProcessor::hasEditor() const { return true; }

int OndrelAudioProcessor::getNumPrograms() { return 1; }
int OndrelAudioProcessor::getCurrentProgram() { return 0; }
void OndrelAudioProcessor::setCurrentProgram(int) {}
const juce::String OndrelAudioProcessor::getProgramName(int) { return {}; }
void OndrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void OndrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

// A blob that is not acceptable changes nothing (StateBlob.h has the rules).
void OndrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto state = ondrel::state::readTree(data, sizeInBytes);
    if (state.isValid() && ondrel::state::prepareForLoad(state, apvts))
        apvts.replaceState(state);
}

bool OndrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OndrelAudioProcessor();
}
