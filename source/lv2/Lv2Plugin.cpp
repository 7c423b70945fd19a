// The LV2 entry points: the stereo and the mono plug-in (lv2_descriptor) and their window
// (lv2ui_descriptor), around the same processor every format builds on.
//
// Parameters travel as control ports only. The audio thread reads the eight ports in every run
// and stores their values straight into the processor's raw parameter values, the atomics the
// processing reads: no parameter object is touched there, so no listener, lock or message
// follows. The ports are the only source of what is processed: whatever the UI thread stores
// into a raw value (the framework does when a parameter object changes) is replaced by the
// port's value at the next run. The parameter objects (which the window's controls are bound
// to) are brought up to date on the host's UI thread from the values the host sends the window
// (port_event); a control the user moves reports its value back through the host's write
// function, and the host sets the port.
//
// The host's UI thread is the framework's message thread while a window is open: the window's
// idle call dispatches the framework's pending messages and window events. Without a window
// nothing needs dispatching (the processor posts no messages from the audio thread).
//
// No C++ exception reaches the host's C code: instantiate returns NULL when it cannot make an
// instance, and every other entry point catches what escapes (an instance that could not be
// prepared outputs silence).

#include "Lv2Ports.h"
#include "MessageLoopCompat.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <lv2/atom/atom.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace params = ondrel::params;

// Tells the host's toolkit that the window has one size only (minimum = maximum in its size
// hints), so that an embedding host sizes its frame to it instead of stretching it. The hints
// are a property of the window on the X server; a short connection of our own sets them.
void fixWindowSize(void* windowHandle, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSizeHints hints {};
    hints.flags = PSize | PMinSize | PMaxSize;
    hints.width = hints.min_width = hints.max_width = width;
    hints.height = hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, static_cast<::Window>(reinterpret_cast<uintptr_t>(windowHandle)), &hints);
    XFlush(display);
    XCloseDisplay(display);
}
namespace lv2 = ondrel::lv2;

// Runs an entry point's work for the host's C code, which no C++ exception may reach: one that
// escapes is dropped (and fallback returned).
template <typename Work>
void withoutExceptions(Work&& work) noexcept
{
    try
    {
        work();
    }
    catch (...)
    {
    }
}

template <typename Result, typename Work>
Result withoutExceptions(Result fallback, Work&& work) noexcept
{
    try
    {
        return work();
    }
    catch (...)
    {
        return fallback;
    }
}

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

template <typename Data>
Data* featureData(const LV2_Feature* const* features, const char* uri) noexcept
{
    const auto* feature = findFeature(features, uri);
    return feature != nullptr ? static_cast<Data*>(feature->data) : nullptr;
}

// The host's largest block length from the options it passes at instantiation (the maximum if
// it gives one, else the nominal length), or 0 when it gives neither.
int announcedBlockLength(const LV2_Feature* const* features)
{
    const auto* map = featureData<LV2_URID_Map>(features, LV2_URID__map);
    const auto* options = featureData<const LV2_Options_Option>(features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return 0;

    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID maximum = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    int maximumValue = 0, nominalValue = 0;
    for (const auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->type != atomInt || o->size != sizeof(int32_t) || o->value == nullptr)
            continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        if (o->key == maximum)
            maximumValue = value;
        else if (o->key == nominal)
            nominalValue = value;
    }
    return std::max(0, maximumValue > 0 ? maximumValue : nominalValue);
}

// One plug-in instance.
struct Plugin
{
    Plugin(int channelCount, double rate, int blockLength)
        : channels(channelCount),
          sampleRate(rate),
          preparedLength(lv2::preparedLengthFor(blockLength)),
          processor(static_cast<OndrelAudioProcessor*>(createPluginFilter()))
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor->setBusesLayout(layout);

        for (size_t i = 0; i < params::definitions.size(); ++i)
        {
            rawValues[i] = processor->apvts.getRawParameterValue(params::definitions[i].id);
            parameters[i] = processor->apvts.getParameter(params::definitions[i].id);
        }
    }

    // The value a control port's number stands for, as the parameter would hold it: the
    // parameters' own rule (params::legalValue), and a switch 0 or 1.
    float legalValue(size_t index, float portValue) const noexcept
    {
        const auto& definition = params::definitions[index];
        const float value = params::legalValue(definition, portValue);
        if (definition.kind == params::Kind::toggle)
            return lv2::toggleIsOn(value) ? 1.0f : 0.0f;
        return value;
    }

    // Prepares the processor afresh (so a run after deactivate and activate gives what a fresh
    // instance gives) and reports the latency at once, for hosts that read it before the first
    // run. An instance that cannot be prepared stays inactive.
    void activate() noexcept
    {
        active = false;
        withoutExceptions([this]
        {
            processor->setRateAndBufferSizeDetails(sampleRate, preparedLength);
            processor->prepareToPlay(sampleRate, preparedLength);
            scratch.setSize(channels, preparedLength, false, true, false);
            active = true;
        });
        if (latency != nullptr)
            *latency = static_cast<float>(processor->getLatencySamples());
    }

    void deactivate() noexcept
    {
        active = false;
        withoutExceptions([this] { processor->releaseResources(); });
    }

    // Audio thread.
    void run(uint32_t sampleCount) noexcept
    {
        for (size_t i = 0; i < params::definitions.size(); ++i)
            if (controls[i] != nullptr)
                rawValues[i]->store(legalValue(i, *controls[i]), std::memory_order_relaxed);

        if (latency != nullptr)
            *latency = static_cast<float>(processor->getLatencySamples());

        // lv2:enabled is toggled: above 0 processes; a value that is not a number is the port's
        // default, on.
        const bool enabledNow = enabled == nullptr || std::isnan(*enabled) || lv2::toggleIsOn(*enabled);
        const int total = static_cast<int>(sampleCount);
        if (! active)
        {
            for (int ch = 0; ch < channels; ++ch)
                if (outputs[static_cast<size_t>(ch)] != nullptr)
                    std::fill_n(outputs[static_cast<size_t>(ch)], total, 0.0f);
            return;
        }

        // Through the scratch buffer, in pieces of at most the prepared length: an input may
        // share its memory with any output, and the processor then works on memory of its own.
        for (int start = 0; start < total; start += preparedLength)
        {
            const int n = std::min(preparedLength, total - start);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* in = inputs[static_cast<size_t>(ch)];
                if (in != nullptr)
                    std::copy_n(in + start, n, scratch.getWritePointer(ch));
                else
                    std::fill_n(scratch.getWritePointer(ch), n, 0.0f);
            }

            juce::AudioBuffer<float> block(scratch.getArrayOfWritePointers(), channels, n);
            if (enabledNow)
                processor->processBlock(block, midi);
            else
                processor->processBlockBypassed(block, midi);

            for (int ch = 0; ch < channels; ++ch)
                if (float* out = outputs[static_cast<size_t>(ch)])
                    std::copy_n(scratch.getReadPointer(ch), n, out + start);
        }
    }

    void connect(uint32_t port, void* data) noexcept
    {
        const auto channelCount = static_cast<uint32_t>(channels);
        if (port < lv2::parameterPorts)
            controls[port] = static_cast<const float*>(data);
        else if (port == lv2::enabledPort)
            enabled = static_cast<const float*>(data);
        else if (port == lv2::latencyPort)
            latency = static_cast<float*>(data);
        else if (port >= lv2::audioInputPort(0) && port < lv2::audioInputPort(channelCount))
            inputs[port - lv2::audioInputPort(0)] = static_cast<const float*>(data);
        else if (port >= lv2::audioOutputPort(channelCount, 0) && port < lv2::portCount(channelCount))
            outputs[port - lv2::audioOutputPort(channelCount, 0)] = static_cast<float*>(data);
    }

    // Sets a parameter object to a value the host reports for its port, without the window
    // reporting it back. (The raw value the framework then stores, through the parameter
    // object's normalised round trip, is replaced by the port's exact number at the next run.)
    void setFromHost(size_t index, float portValue)
    {
        auto* parameter = parameters[index];
        const float normalised = parameter->convertTo0to1(legalValue(index, portValue));
        if (normalised != parameter->getValue())
        {
            const juce::ScopedValueSetter<bool> quiet(applyingHostValue, true);
            parameter->setValueNotifyingHost(normalised);
        }
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const int channels;
    const double sampleRate;
    const int preparedLength;
    const std::unique_ptr<OndrelAudioProcessor> processor;

    std::array<std::atomic<float>*, params::definitions.size()> rawValues {};
    std::array<juce::RangedAudioParameter*, params::definitions.size()> parameters {};

    std::array<const float*, params::definitions.size()> controls {};
    const float* enabled = nullptr;
    float* latency = nullptr;
    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};

    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    bool active = false;
    bool applyingHostValue = false; // UI thread
};

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features)
{
    if (descriptor == nullptr || descriptor->URI == nullptr || ! std::isfinite(rate) || rate <= 0.0)
        return nullptr;
    const int channels = std::strcmp(descriptor->URI, lv2::monoUri) == 0 ? 1 : 2;
    return withoutExceptions<LV2_Handle>(nullptr, [&] { return new Plugin(channels, rate, announcedBlockLength(features)); });
}

const LV2_Descriptor* pluginDescriptor(uint32_t index)
{
    static const auto make = [](const char* uri)
    {
        return LV2_Descriptor {
            uri,
            instantiate,
            [](LV2_Handle h, uint32_t port, void* data) { static_cast<Plugin*>(h)->connect(port, data); },
            [](LV2_Handle h) { static_cast<Plugin*>(h)->activate(); },
            [](LV2_Handle h, uint32_t n) { static_cast<Plugin*>(h)->run(n); },
            [](LV2_Handle h) { static_cast<Plugin*>(h)->deactivate(); },
            [](LV2_Handle h) { withoutExceptions([h] { delete static_cast<Plugin*>(h); }); },
            [](const char*) -> const void* { return nullptr; },
        };
    };
    static const LV2_Descriptor descriptors[] { make(lv2::stereoUri), make(lv2::monoUri) };
    return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}

// The plug-in's window in the host's parent window. Lives on the host's UI thread.
class Window final : private juce::AudioProcessorParameter::Listener
{
public:
    Window(Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
           const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn)
        : plugin(pluginIn), write(writeIn), controller(controllerIn), touch(touchIn)
    {
        becomeMessageThread();

        // The controls start from what the audio side last took from the ports.
        for (size_t i = 0; i < plugin.parameters.size(); ++i)
            plugin.setFromHost(i, plugin.rawValues[i]->load());

        editor.reset(plugin.processor->createEditorIfNeeded());
        if (editor == nullptr)
            return;
        editor->addToDesktop(0, parent);
        editor->setVisible(true);
        fixWindowSize(editor->getWindowHandle(), editor->getWidth(), editor->getHeight());
        if (resizeIn != nullptr && resizeIn->ui_resize != nullptr)
            resizeIn->ui_resize(resizeIn->handle, editor->getWidth(), editor->getHeight());

        for (auto* parameter : plugin.parameters)
            parameter->addListener(this);
    }

    // As the framework's own wrappers do, the processor hears that its editor goes before the
    // editor is deleted.
    ~Window() override
    {
        becomeMessageThread();
        for (auto* parameter : plugin.parameters)
            parameter->removeListener(this);
        // The processor forgets its editor only when told (JUCE 8 keeps a plain pointer to it).
        if (editor != nullptr)
            plugin.processor->editorBeingDeleted(editor.get());
        editor.reset();
    }

    LV2UI_Widget widget() const
    {
        return editor != nullptr ? reinterpret_cast<LV2UI_Widget>(editor->getWindowHandle()) : nullptr;
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format != 0 || size != sizeof(float) || buffer == nullptr || port >= lv2::parameterPorts)
            return;
        becomeMessageThread();
        plugin.setFromHost(port, *static_cast<const float*>(buffer));
    }

    // Dispatches what is pending, at most idleMessageLimit messages and about
    // idleMillisecondsLimit of time, so the host's UI thread comes back to the host; what is
    // left waits for the next idle call.
    int idle()
    {
        becomeMessageThread();
        const double deadline = juce::Time::getMillisecondCounterHiRes() + lv2::idleMillisecondsLimit;
        for (int dispatched = 0; dispatched < lv2::idleMessageLimit; ++dispatched)
            if (! lv2::dispatchOnePendingMessage() || juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;
        return 0;
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

private:
    static void becomeMessageThread() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    // A parameter's index is its place in the table, which is its port's index.
    void parameterValueChanged(int index, float normalised) override
    {
        if (plugin.applyingHostValue || index < 0 || index >= static_cast<int>(lv2::parameterPorts))
            return;
        const float value = plugin.parameters[static_cast<size_t>(index)]->convertFrom0to1(normalised);
        write(controller, static_cast<uint32_t>(index), sizeof(float), 0, &value);
    }

    void parameterGestureChanged(int index, bool starting) override
    {
        if (touch != nullptr && touch->touch != nullptr && index >= 0 && index < static_cast<int>(lv2::parameterPorts))
            touch->touch(touch->handle, static_cast<uint32_t>(index), starting);
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    Plugin& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

LV2UI_Handle instantiateWindow(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                               LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (std::strcmp(pluginUri, lv2::stereoUri) != 0 && std::strcmp(pluginUri, lv2::monoUri) != 0)
        return nullptr;
    auto* plugin = featureData<Plugin>(features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = featureData<void>(features, LV2_UI__parent);
    if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr; // the window needs the processor itself and a window to sit in
    if (plugin->processor->getActiveEditor() != nullptr)
        return nullptr; // one window per instance: the processor has one editor at a time

    return withoutExceptions<LV2UI_Handle>(nullptr, [&]() -> LV2UI_Handle
    {
        auto window = std::make_unique<Window>(*plugin, write, controller, parent,
                                               featureData<const LV2UI_Resize>(features, LV2_UI__resize),
                                               featureData<const LV2UI_Touch>(features, LV2_UI__touch));
        if (! window->hasEditor())
            return nullptr;
        *widget = window->widget();
        return window.release();
    });
}

const LV2UI_Descriptor* windowDescriptor(uint32_t index)
{
    static const LV2UI_Descriptor descriptor {
        lv2::uiUri,
        instantiateWindow,
        [](LV2UI_Handle h) { withoutExceptions([h] { delete static_cast<Window*>(h); }); },
        [](LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { withoutExceptions([&] { static_cast<Window*>(h)->portEvent(port, size, format, buffer); }); },
        [](const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [](LV2UI_Handle h)
                                                     { return withoutExceptions(0, [h] { return static_cast<Window*>(h)->idle(); }); } };
            return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
        },
    };
    return index == 0 ? &descriptor : nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return pluginDescriptor(index); }

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return windowDescriptor(index); }
