// The background picture as the library embeds it: its format, and the geometry the knobs rely on.

#include "BinaryData.h"
#include "EditorTestSupport.h"

#include <cstring>

namespace
{
using namespace editortest;

// The variable exists so that registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

const auto* const pngBytes = reinterpret_cast<const unsigned char*> (BinaryData::Orvendal_Quillmere_Background_03_png);
const auto pngSize = (size_t) BinaryData::Orvendal_Quillmere_Background_03_pngSize;

// The first byte is the most significant, so 00 00 06 40 gives 6 * 256 + 64 = 1600. Each byte is
// widened to unsigned before its shift, because a byte of 128 or more moved up 24 places would not
// fit a signed int. The caller must have four readable bytes at p.
juce::uint32 bigEndian32 (const unsigned char* p)
{
    return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | (juce::uint32) p[3];
}

juce::Image decoded()
{
    // The false makes the stream read the embedded bytes in place instead of copying them, which
    // works because they last as long as the program. Decoding here bypasses the image cache, so
    // each caller gets a fresh picture.
    juce::MemoryInputStream stream (pngBytes, pngSize, false);
    return juce::PNGImageFormat().decodeImage (stream);
}

TEST (Artwork, IsAn8BitRgbaPngOf1600By800NotInterlaced)
{
    // 33 bytes are the 8-byte signature and the whole first chunk: length 4, name 4, data 13,
    // checksum 4. Stopping here if there are fewer keeps the fixed offsets below, up to 28, inside
    // the data.
    ASSERT_GT (pngSize, 33u);
    EXPECT_EQ (std::memcmp (pngBytes, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (bigEndian32 (pngBytes + 8), 13u);
    EXPECT_EQ (std::memcmp (pngBytes + 12, "IHDR", 4), 0);
    EXPECT_EQ (bigEndian32 (pngBytes + 16), 1600u);
    EXPECT_EQ (bigEndian32 (pngBytes + 20), 800u);
    EXPECT_EQ (pngBytes[24], 8) << "bits per channel";
    EXPECT_EQ (pngBytes[25], 6) << "colour type RGBA";
    EXPECT_EQ (pngBytes[28], 0) << "interlace method";

    juce::MemoryInputStream stream (pngBytes, pngSize, false);
    EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (stream));
}

TEST (Artwork, DecodesThroughTheImageCacheToAFullyOpaquePicture)
{
    const auto image = juce::ImageCache::getFromMemory (pngBytes, (int) pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 800);

    // One BitmapData for the whole scan avoids opening the image again for each of its 1,280,000
    // pixels. They are counted, not asserted one by one, so a failure reports how many are not
    // opaque.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int transparent = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            transparent += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    EXPECT_EQ (transparent, 0);

    // Images compare equal when they share the same pixel data, so a second decode with identical
    // colours would still fail here.
    EXPECT_EQ (juce::ImageCache::getFromMemory (pngBytes, (int) pngSize), image)
        << "a second lookup shares the cached copy";
}

TEST (Artwork, DiscsSitUnderTheKnobsInTheirFlatColours)
{
    const auto image = decoded();
    ASSERT_TRUE (image.isValid());

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        // Knob geometry is in editor pixels, in a window of 800 x 400; the picture has twice that
        // in each direction.
        const auto centre = knob.discCentre * 2.0f; // picture pixels
        const auto radius = knob.discRadius * 2.0f;

        EXPECT_EQ (image.getPixelAt ((int) centre.x, (int) centre.y), knob.discColour);

        // Measure the disc by its flat-coloured pixels: their centroid and their area.
        const auto search = juce::Rectangle<float> (radius * 2.6f, radius * 2.6f).withCentre (centre).toNearestInt();
        // The search square reaches 1.3 radii to each side, so a disc that is somewhat too large
        // or off centre is still measured whole.
        double count = 0, sx = 0, sy = 0;
        for (int y = search.getY(); y < search.getBottom(); ++y)
            for (int x = search.getX(); x < search.getRight(); ++x)
                if (colourDistance (image.getPixelAt (x, y), knob.discColour) <= 6)
                {
                    ++count;
                    // The half moves each sample to the middle of its pixel; without it the
                    // centroid would lie half a pixel too far up and left.
                    sx += x + 0.5;
                    sy += y + 0.5;
                }

        // Stops before the divisions by count when no pixel has the disc's colour.
        ASSERT_GT (count, 0.0);
        const juce::Point<float> measuredCentre ((float) (sx / count), (float) (sy / count));
        // Area solved for radius: 31,416 matching pixels give a radius of about 100.
        const auto measuredRadius = (float) std::sqrt (count / juce::MathConstants<double>::pi);

        EXPECT_LT (measuredCentre.getDistanceFrom (centre), 1.5f) << measuredCentre.toString();
        EXPECT_NEAR (measuredRadius, radius, 1.5f);

        // In editor pixels: centred on the knob's rotary centre, and wider than the thumb's sweep.
        EXPECT_LT ((measuredCentre / 2.0f).getDistanceFrom (knob.pathCentre), 1.5f);
        // The dot's outer edge runs at pathRadius + thumbRadius, so this leaves more than 4 editor
        // pixels of disc around it.
        EXPECT_GT (measuredRadius / 2.0f, knob.pathRadius + thumbRadius + 4.0f);

        // The disc is flat: every pixel well inside it has exactly its colour.
        for (int y = search.getY(); y < search.getBottom(); ++y)
            for (int x = search.getX(); x < search.getRight(); ++x)
            {
                // The outermost 2 pixels are left out because the rim blends into the background;
                // inside them no colour tolerance is given.
                if (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (centre) < radius - 2.0f)
                {
                    ASSERT_EQ (image.getPixelAt (x, y), knob.discColour) << "at " << x << ", " << y;
                }
            }
    }
}

TEST (Artwork, ValueBoxesLieOnPlainBackground)
{
    const auto image = decoded();
    ASSERT_TRUE (image.isValid());

    for (const auto& knob : knobs())
    {
        SCOPED_TRACE (knob.name);
        // A box may overlap its disc by 1.5 editor pixels at its left; the rest is plain background:
        // neither disc, nor lettering, nor illustration, only the smooth gradient.
        const auto box = (knob.valueBox * 2).withTrimmedLeft (3);

        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto here = image.getPixelAt (x, y);
                ASSERT_GT (colourDistance (here, knob.discColour), 60) << "disc at " << x << ", " << y;
                ASSERT_LT (here.getBlue(), 150) << "something light at " << x << ", " << y;
                // Comparing with the right and lower neighbours covers each adjacent pair inside
                // the box once, and reaches one pixel past it at its last column and row.
                ASSERT_LE (colourDistance (here, image.getPixelAt (x + 1, y)), 9) << "an edge at " << x << ", " << y;
                ASSERT_LE (colourDistance (here, image.getPixelAt (x, y + 1)), 9) << "an edge at " << x << ", " << y;
            }
        }
    }
}

TEST (Artwork, BackgroundIsLightestLowerLeftAndDarkestUpperRight)
{
    const auto image = decoded();
    ASSERT_TRUE (image.isValid());

    // The sum runs from 0 to 765, so the margin of 100 below is about an eighth of the scale.
    const auto lightness = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() + c.getGreen() + c.getBlue();
    };

    // Plain corners of the picture, clear of the lettering and the illustration.
    EXPECT_GT (lightness (8, 792), lightness (1592, 8) + 100);
}
} // namespace
