#include "Meter.h"

#include "FontCompat.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "pixels/DevicePixels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr std::array<int, 5> scaleValues { 12, 6, 0, -6, -12 };

// Slopes the gold line and the level gradient are made of, and -ln of each (the distance past
// the knee, in soft widths, at which the exponential limb's slope has fallen that far).
constexpr std::array<float, 4> slopeValues { 0.5f, 0.3f, 0.1f, 0.01f };
constexpr std::array<float, 4> minusLogSlopes { 0.6931472f, 1.2039728f, 2.3025851f, 4.6051702f };

const juce::Colour backgroundTop { 0xff1f2629 };
const juce::Colour backgroundBottom { 0xff16191c };
const juce::Colour levelOutline { 0x4cffffff };
const juce::Colour belowKnee { 0x80ffffff };
const juce::Colour aboveCeiling { 0x80ff643c };
const juce::Colour kneeLine { 0x80ffffff };
const juce::Colour markerText { 0x80ffffff };
const juce::Colour gridLine { 0x1affffff };
const juce::Colour halfSlopeLine { 0x80ffd700 };
const juce::Colour ceilingLine { 0x80ff6347 };
const juce::Colour leftEdge { 0x0d000000 };

// A peak magnitude in dB; anything at or below 1e-5 (and a non-number) reads as silence.
float toDecibels(float magnitude) noexcept
{
    return 20.0f * std::log10(magnitude > 1.0e-5f ? magnitude : 1.0e-5f);
}

// Position along the level gradient: 0 at +12 dB (the top), 1 at -12 dB (the bottom).
double gradientPosition(float dB) noexcept
{
    return static_cast<double>(juce::jlimit(0.0f, 1.0f, 1.0f - (dB + 12.0f) / 24.0f));
}

juce::Colour blend(float amount)
{
    return belowKnee.interpolatedWith(aboveCeiling, amount);
}

// Rows and columns far outside any component (or not a number at all) land on one far row, so
// the conversions below stay defined for any parameter value a host may send.
float inDrawableRange(float v) noexcept
{
    return v == v ? juce::jlimit(-1.0e6f, 1.0e6f, v) : -1.0e6f;
}

// Drops the fraction towards zero.
int truncated(float v) noexcept
{
    return static_cast<int>(inDrawableRange(v));
}

// Halves away from zero.
int roundedAway(float v) noexcept
{
    return static_cast<int>(std::lround(inDrawableRange(v)));
}

// Halves to even.
int roundedToEven(float v) noexcept
{
    return static_cast<int>(std::lrint(inDrawableRange(v)));
}
} // namespace

Meter::Meter(OndrelAudioProcessor& p)
    : processor(p),
      sizeValue(*p.apvts.getRawParameterValue(ondrel::params::size)),
      shapeValue(*p.apvts.getRawParameterValue(ondrel::params::shape)),
      cropValue(*p.apvts.getRawParameterValue(ondrel::params::crop)),
      inputHistory(static_cast<size_t>(historyLength), silenceDb),
      outputHistory(static_cast<size_t>(historyLength), silenceDb),
      cachedCropFraction(cropValue.load() / 100.0f),
      cachedSize(sizeValue.load()),
      cachedShape(shapeValue.load()),
      lastUpdateTime(Clock::now())
{
    setOpaque(true);

    for (size_t i = 0; i < scaleLabels.size(); ++i)
    {
        auto& label = scaleLabels[i];
        addAndMakeVisible(label);
        label.setFont(ondrel::ui::plainFont(14.0f));
        label.setText(juce::String(scaleValues[i]), juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, juce::Colour(0x80ffffff));
        label.setJustificationType(juce::Justification::centredRight);
    }
}

Meter::~Meter() = default;

float Meter::levelToY(float dB) const noexcept
{
    const auto h = static_cast<float>(getHeight());
    return h - h * (dB + 12.0f) / 24.0f;
}

ondrel::dsp::ClipCurve Meter::currentCurve() const noexcept
{
    // Every crop value in range survives the trip to a fraction and back to percent bit for bit,
    // so this is the very curve the chain builds from the same raw values.
    return { cachedSize, cachedShape, cachedCropFraction * 100.0f };
}

Meter::CurveLevels Meter::curveLevels(float sizeDb, float shape, float cropFraction)
{
    const ondrel::dsp::ClipCurve curve(sizeDb, shape, cropFraction * 100.0f);
    const float w = curve.softWidth();
    const float f = curve.knee();
    const float d = curve.hardScale();
    const float s = curve.shape();

    CurveLevels levels;
    levels.knee = (1.0f - cropFraction) * (-sizeDb);

    // The soft region's slope is exp(-z) on the exponential limb and (1 + s z)^(-1/s - 1) on the
    // power limb, z being the distance past the knee in soft widths; solved for z at slope g.
    const float exponent = -s / (s + 1.0f);
    for (size_t j = 0; j < slopeValues.size(); ++j)
    {
        const float p = curve.exponential() ? f + w * minusLogSlopes[j]
                                             : f + (w / (-s)) * (1.0f - std::pow(slopeValues[j], exponent));
        levels.slope[j] = 20.0f * std::log10(d * p);
    }

    // Bisection over (-15, +15) dB for the input level at which the output reaches full scale.
    float ceiling = 0.0f;
    for (int n = 1; n <= 12; ++n)
    {
        const float step = 15.0f / static_cast<float>(1 << n);
        if (curve.apply(ondrel::dsp::powerOfTen(ceiling / 20.0f)) < 1.0f)
            ceiling += step;
        else
            ceiling -= step;
    }
    levels.ceiling = ceiling;
    return levels;
}

juce::ColourGradient Meter::levelGradient(const CurveLevels& levels, float height)
{
    juce::ColourGradient gradient(aboveCeiling, 0.0f, 0.0f, belowKnee, 0.0f, height, false);

    const float top = std::min(12.0f, levels.ceiling);
    const std::array<std::pair<float, float>, 5> markers { {
        { levels.knee, 0.0f },
        { levels.slope[0], 0.25f },
        { levels.slope[1], 0.5f },
        { levels.slope[2], 0.85f },
        { levels.slope[3], 1.0f },
    } };

    for (size_t i = 0; i < markers.size(); ++i)
    {
        const auto [level, amount] = markers[i];
        if (level < top)
        {
            gradient.addColour(gradientPosition(level), blend(amount));
            continue;
        }
        float amountAtTop = 0.0f;
        if (i > 0)
        {
            const auto [previousLevel, previousAmount] = markers[i - 1];
            amountAtTop = previousAmount + (top - previousLevel) * (amount - previousAmount) / (level - previousLevel);
        }
        gradient.addColour(gradientPosition(top - 0.001f), blend(amountAtTop));
        break;
    }

    if (levels.ceiling < 12.0f)
        gradient.addColour(gradientPosition(levels.ceiling), aboveCeiling);
    return gradient;
}

juce::String Meter::levelText(float dB)
{
    // Everything that would print as "-0.0" (and -0 itself) is written as zero.
    if (dB > -0.05f && dB <= 0.0f)
        dB = 0.0f;
    return juce::String(static_cast<double>(dB), 1, false);
}

int Meter::kneeTextX(const CurveLevels& levels)
{
    const float shift = (levels.knee - levels.ceiling + 1.0f) * 30.0f;
    if (shift < 0.0f)
        return 4;
    return truncated(std::min(25.0f, shift) + 4.0f);
}

void Meter::drawHorizontalDashedLine(juce::Graphics& g, int y, int width)
{
    if (width <= 0)
        return;
    const int dashes = (width + 3) / 4;
    juce::RectangleList<int> list;
    list.ensureStorageAllocated(dashes);
    for (int i = 0; i < dashes; ++i)
        list.addWithoutMerging({ 4 * i, y, 2, 1 });
    g.fillRectList(list);
}

void Meter::update()
{
    update(Clock::now());
}

bool Meter::QuietPicture::operator==(const QuietPicture& o) const noexcept
{
    // Exact comparison: a value that is not a number never matches, so it repaints.
    return size == o.size && shape == o.shape && cropFraction == o.cropFraction && output == o.output
           && width == o.width && height == o.height;
}

std::optional<Meter::QuietPicture> Meter::quietPicture() const
{
    const bool output = static_cast<bool>(showOutput.getValue());
    const auto& history = output ? outputHistory : inputHistory;
    // The outline's corners reach at most three line widths past an entry: four pixels below
    // the bottom edge nothing of it shows.
    const float h = static_cast<float>(getHeight());
    for (const float dB : history)
        if (!(levelToY(dB) >= h + 4.0f))
            return std::nullopt;
    return QuietPicture { cachedSize, cachedShape, cachedCropFraction, output, getWidth(), getHeight() };
}

void Meter::refresh()
{
    ++frames;
    update();
    const auto quiet = quietPicture();
    if (quiet && paintedQuiet && *quiet == *paintedQuiet)
        return;
    ++repaints;
    repaint();
}

void Meter::update(Clock::time_point now)
{
    cachedCropFraction = cropValue.load() / 100.0f;
    cachedSize = sizeValue.load();
    cachedShape = shapeValue.load();

    int count = 0;
    LevelPair pair;
    while (processor.popLevelPair(pair))
    {
        const auto e = static_cast<size_t>(writeIndex);
        inputHistory[e] = toDecibels(pair.input);
        outputHistory[e] = toDecibels(pair.output);
        writeIndex = (writeIndex + 1) % historyLength;
        ++count;
    }

    const double secs = processor.getChunkSeconds();
    const float dt = std::chrono::duration<float>(now - lastUpdateTime).count();
    lastUpdateTime = now;

    if (!firstUpdate)
        backlog = static_cast<float>(static_cast<double>(backlog)
                                     + (static_cast<double>(count) - static_cast<double>(dt) / secs));

    float b = juce::jlimit(-static_cast<float>(historyLength), maxBacklog, backlog);
    // Time for which no pairs arrived scrolls by as silence.
    while (b < 0.0f)
    {
        b += 1.0f;
        backlog = b;
        const auto e = static_cast<size_t>(writeIndex);
        inputHistory[e] = silenceDb;
        outputHistory[e] = silenceDb;
        writeIndex = (writeIndex + 1) % historyLength;
    }

    backlog = backlogTarget + (b - backlogTarget) * std::exp(-0.6f * dt);
    firstUpdate = false;
}

juce::ColourGradient Meter::backgroundShading() const
{
    return juce::ColourGradient(backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, static_cast<float>(getHeight()), false);
}

juce::Path Meter::levelPath(bool trimmed) const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const auto& history = static_cast<bool>(showOutput.getValue()) ? outputHistory : inputHistory;
    const float span = static_cast<float>(historyLength) - maxBacklog;
    const auto xOf = [&](int i) { return w * (static_cast<float>(i) + backlog - maxBacklog) / span; };

    // Trimmed: the path starts at the last entry whose successor still lies more than 8 pixels
    // left of the edge. Left of the edge the scan conversion moves every edge onto column 0,
    // where only the heights the edges span add up, and a chain of edges spans what its two
    // ends do: the left-out chain and the one line replacing it give the same coverage. The
    // outline's corners reach at most 3.5 pixels from an entry, so every part of the outline
    // that changes stays left of the edge too.
    int first = 0;
    if (trimmed)
        while (first + 1 < historyLength && xOf(first + 1) < -8.0f)
            ++first;

    // Trimmed, also the entries far below the bottom edge (8 units or more) whose two
    // neighbours on either side are far below too are left out; the line passes straight from
    // the last kept entry to the next. What that changes of the area's boundary lies below the
    // edge. The outline changes only at the joins of kept entries next to a left-out one and
    // along the lines between them: such an entry and both its neighbours are far below, and a
    // join reaches at most 3.5 units from its entry (a miter at most three line widths past the
    // sides, half a width out), so every corner of the outline that moves, and every side that
    // ends at one, stays more than 4 units below the edge. Every side reaching a row on screen
    // keeps its two ends bit for bit, and so its edge table entries.
    const float farBelow = h + 8.0f;
    const auto yOf = [&](int i) { return levelToY(history[static_cast<size_t>((writeIndex + i) % historyLength)]); };
    const auto leftOut = [&](int i) {
        if (!trimmed || i - 2 < first || i + 2 >= historyLength)
            return false;
        for (int j = i - 2; j <= i + 2; ++j)
            if (!(yOf(j) >= farBelow))
                return false;
        return true;
    };

    juce::Path area;
    area.preallocateSpace(3 * (historyLength - first + 2) + 1);
    area.startNewSubPath(-10.0f, h + 10.0f);
    for (int i = first; i < historyLength; ++i)
        if (!leftOut(i))
            area.lineTo(xOf(i), yOf(i));
    area.lineTo(w + 10.0f, h + 10.0f);
    area.closeSubPath();
    return area;
}

void Meter::paintLevelsThroughContext(juce::Graphics& g, const juce::Path& area, const CurveLevels& levels)
{
    background.fill(g, backgroundShading(), getWidth(), getHeight());
    g.setColour(levelOutline);
    g.strokePath(area, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setGradientFill(levelGradient(levels, static_cast<float>(getHeight())));
    g.fillPath(area);
}

namespace
{
// The context's pixels where the meter writes them itself: a whole display scale (k image
// pixels to a unit) and an ARGB or RGB image; nothing otherwise.
struct WholePixels
{
    ondrel::pixels::DevicePixels pixels;
    int k;
};

std::optional<WholePixels> wholePixelsOf(juce::Graphics& g, ondrel::pixels::DevicePixels::Part part)
{
    auto pixels = ondrel::pixels::DevicePixels::of(g, part);
    if (!pixels)
        return std::nullopt;
    const int k = ondrel::pixels::wholeScale(pixels->scale);
    const auto format = pixels->image.getFormat();
    if (k == 0 || (format != juce::Image::ARGB && format != juce::Image::RGB))
        return std::nullopt;
    return WholePixels { std::move(*pixels), k };
}

// Fills whole rectangles of the component (in its coordinates) in a translucent colour with the
// pixels the context's fillRect gives: every pixel of the rectangle within the clip blended once
// with the colour. Written straight into the context's image where DevicePixels has it and the
// scale is a whole number (each rectangle then covers whole image pixels), through the context
// otherwise. The caller keeps the context's mapping and clip as they are while it fills.
class MarkerRects
{
public:
    explicit MarkerRects(juce::Graphics& context) : g(context)
    {
        if (auto whole = wholePixelsOf(g, ondrel::pixels::DevicePixels::Part::meterMarkers))
        {
            pixels = std::move(whole->pixels);
            k = whole->k;
        }
    }

    // A colour with alpha below 255.
    void setColour(juce::Colour c)
    {
        jassert(c.getAlpha() < 0xff);
        colour = c.getPixelARGB();
        g.setColour(c);
    }

    void fill(juce::Rectangle<int> r)
    {
        if (!pixels)
        {
            g.fillRect(r);
            return;
        }
        ondrel::pixels::blendRectangle(*pixels,
                                       { pixels->offset.x + r.getX() * k, pixels->offset.y + r.getY() * k,
                                         r.getWidth() * k, r.getHeight() * k },
                                       colour);
    }

    // The rectangles (4i, y, 2, 1) for i = 0 .. ceil(width / 4) - 1.
    void fillDashes(int y, int width)
    {
        if (!pixels)
        {
            Meter::drawHorizontalDashedLine(g, y, width);
            return;
        }
        for (int i = 0; i < (width + 3) / 4; ++i)
            fill({ 4 * i, y, 2, 1 });
    }

private:
    juce::Graphics& g;
    std::optional<ondrel::pixels::DevicePixels> pixels;
    int k = 0;
    juce::PixelARGB colour;
};
} // namespace

bool Meter::paintLevelsIntoPixels(juce::Graphics& g, const CurveLevels& levels)
{
    const auto whole = wholePixelsOf(g, ondrel::pixels::DevicePixels::Part::meterLevels);
    if (!whole)
        return false;
    const auto* pixels = &whole->pixels;
    const int k = whole->k;
    const auto origin = pixels->offset;
    if (origin.y < 0 || origin.y > 16384)
        return false;
    const juce::Rectangle<int> placed(origin.x, origin.y, getWidth() * k, getHeight() * k);
    if (placed.isEmpty())
        return true;
    // Within the meter's bounds, as its parent clips it (the trimmed path relies on that).
    if (!placed.contains(pixels->clip.getBounds()))
        return false;

    // The gradient's colour for each image row, filled by the context's own gradient filler
    // with the same mapping (which for a vertical gradient decides the colour of each row).
    const auto& fills = levelColumn.get(levelGradient(levels, static_cast<float>(getHeight())),
                                        pixels->transform.translated(static_cast<float>(-origin.x), 0.0f),
                                        placed.getBottom(), juce::Image::ARGB);
    const auto& shading = background.columnFor(backgroundShading(), pixels->scale, getHeight());

    // The outline as the context's strokePath makes it.
    const auto area = levelPath(true);
    juce::Path outline;
    juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(outline, area, {}, g.getInternalContext().getPhysicalPixelScaleFactor());

    ondrel::pixels::fillRows(*pixels, placed, shading);
    ondrel::pixels::blendPath(*pixels, outline, levelOutline.getPixelARGB());
    ondrel::pixels::blendPathOverRows(*pixels, area, fills, shading, placed.getY());
    return true;
}

void Meter::paint(juce::Graphics& g)
{
    // A paint of part of the meter leaves the rest showing an earlier picture.
    paintedQuiet = g.getClipBounds().contains(getLocalBounds()) ? quietPicture() : std::nullopt;
    const auto levels = curveLevels(cachedSize, cachedShape, cachedCropFraction);
    if (!paintLevelsIntoPixels(g, levels))
        paintLevelsThroughContext(g, levelPath(), levels);

    const int width = getWidth();
    MarkerRects rects(g);
    rects.setColour(kneeLine);
    rects.fillDashes(truncated(levelToY(levels.knee)), width);

    g.setFont(ondrel::ui::plainFont(14.0f));
    g.setColour(markerText);
    g.drawText(levelText(levels.knee), juce::Rectangle<int>(kneeTextX(levels), roundedAway(levelToY(levels.knee)) - 16, 60, 20),
               juce::Justification::centredLeft, true);

    rects.setColour(gridLine);
    for (const int v : scaleValues)
        rects.fill({ 0, roundedToEven(levelToY(static_cast<float>(v))), width, 1 });

    if (levels.ceiling >= levels.slope[0])
    {
        rects.setColour(halfSlopeLine);
        rects.fillDashes(truncated(levelToY(levels.slope[0])), width);
    }

    rects.setColour(ceilingLine);
    rects.fillDashes(truncated(levelToY(levels.ceiling)), width);

    g.setColour(markerText);
    g.drawText(levelText(levels.ceiling), juce::Rectangle<int>(4, roundedAway(levelToY(levels.ceiling)) - 16, 60, 20),
               juce::Justification::centredLeft, true);

    rects.setColour(leftEdge);
    rects.fill({ 0, 0, 1, getHeight() });
}

void Meter::resized()
{
    const int height = getHeight();
    for (size_t i = 0; i < scaleLabels.size(); ++i)
    {
        const int yc = roundedAway(levelToY(static_cast<float>(scaleValues[i])));
        const int top = yc < 8 ? -2 : std::min(height - 18, yc - 10);
        scaleLabels[i].setBounds(getWidth() - 29, top, 30, 20);
    }
}
