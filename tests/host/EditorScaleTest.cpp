// The editor on high-DPI screens, as a host shows it: the built bundle's view told a content
// scale factor through IPlugViewContentScaleSupport, before it is attached to its window and
// while it is shown. At 1.25, 1.5 and 2 the view takes the scaled physical size and that size
// only, its knobs and value boxes stay on the picture's discs, and at 2 the picture is drawn
// from its 1600 x 800 pixels, not from an 800 x 400 copy blown up.

#include "EditorWindow.h"
#include "LoadedBundleTest.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace testhost;
using namespace Steinberg;

namespace
{
using namespace std::chrono_literals;

/** An 8-bit RGB or RGBA, non-interlaced PNG file as 0xRRGGBB pixels; empty when it is not one. */
Capture readPng (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto word = [&] (size_t at) {
        return (uint32_t) bytes[at] << 24 | (uint32_t) bytes[at + 1] << 16 | (uint32_t) bytes[at + 2] << 8
               | bytes[at + 3];
    };

    Capture image;
    int channels = 0;
    std::vector<unsigned char> compressed;
    for (size_t at = 8; at + 12 <= bytes.size();)
    {
        const auto length = word (at);
        if (at + 12 + length > bytes.size())
            return {};
        const auto* type = reinterpret_cast<const char*> (&bytes[at + 4]);
        const auto* data = &bytes[at + 8];
        if (std::memcmp (type, "IHDR", 4) == 0)
        {
            image.width = (int) word (at + 8);
            image.height = (int) word (at + 12);
            channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
            if (data[8] != 8 || channels == 0 || data[12] != 0)
                return {};
        }
        else if (std::memcmp (type, "IDAT", 4) == 0)
            compressed.insert (compressed.end(), data, data + length);
        at += 12 + length;
    }

    const auto stride = (size_t) image.width * (size_t) channels;
    std::vector<unsigned char> raw ((stride + 1) * (size_t) image.height);
    auto rawSize = (uLongf) raw.size();
    if (image.width <= 0 || uncompress (raw.data(), &rawSize, compressed.data(), (uLong) compressed.size()) != Z_OK
        || rawSize != raw.size())
        return {};

    // Undo each row's filter: none, sub, up, average, Paeth.
    std::vector<unsigned char> previous (stride), row (stride);
    image.pixels.resize ((size_t) image.width * (size_t) image.height);
    for (size_t y = 0; y < (size_t) image.height; ++y)
    {
        const auto* line = &raw[y * (stride + 1)];
        for (size_t i = 0; i < stride; ++i)
        {
            const int left = i >= (size_t) channels ? row[i - (size_t) channels] : 0;
            const int up = previous[i];
            const int upLeft = i >= (size_t) channels ? previous[i - (size_t) channels] : 0;
            int predicted = 0;
            switch (line[0])
            {
                case 1:
                    predicted = left;
                    break;
                case 2:
                    predicted = up;
                    break;
                case 3:
                    predicted = (left + up) / 2;
                    break;
                case 4:
                {
                    const int p = left + up - upLeft, pa = std::abs (p - left), pb = std::abs (p - up),
                              pc = std::abs (p - upLeft);
                    predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
                    break;
                }
                default:
                    break;
            }
            row[i] = (unsigned char) (line[1 + i] + predicted);
        }
        for (size_t x = 0; x < (size_t) image.width; ++x)
        {
            const auto* p = &row[x * (size_t) channels];
            image.pixels[y * (size_t) image.width + x] = (uint32_t) p[0] << 16 | (uint32_t) p[1] << 8 | p[2];
        }
        std::swap (previous, row);
    }
    return image;
}

/** Mean of the channels' absolute differences between two pictures of one size over a region. */
double meanDifference (const Capture& a, const Capture& b, int left, int top, int right, int bottom)
{
    double sum = 0.0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const auto q = b.at (x, y);
            sum += colourDistance (a.at (x, y), Capture::red (q), Capture::green (q), Capture::blue (q));
        }
    return sum / (3.0 * (right - left) * (bottom - top));
}

/** The picture as an 800 x 400 view would hold it (each 2 x 2 block averaged), drawn twice as large again. */
Capture halvedAndDoubled (const Capture& full)
{
    Capture result = full;
    for (int y = 0; y + 1 < full.height; y += 2)
        for (int x = 0; x + 1 < full.width; x += 2)
        {
            int r = 0, g = 0, b = 0;
            for (const auto p : { full.at (x, y), full.at (x + 1, y), full.at (x, y + 1), full.at (x + 1, y + 1) })
            {
                r += Capture::red (p);
                g += Capture::green (p);
                b += Capture::blue (p);
            }
            const auto average =
                (uint32_t) ((r + 2) / 4) << 16 | (uint32_t) ((g + 2) / 4) << 8 | (uint32_t) ((b + 2) / 4);
            for (const auto& [dx, dy] : { std::pair{ 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } })
                result.pixels[(size_t) (y + dy) * (size_t) full.width + (size_t) (x + dx)] = average;
        }
    return result;
}

struct Knob
{
    const char* name;
    Vst::ParamID id;
    double centreX, centreY, pathRadius; // the thumb's path, in editor pixels at scale 1
    int discRed, discGreen, discBlue;
    int boxX, boxY; // the value box's top left; it is 80 x 20
};

const Knob knobs[]{
    { "drive", inputId, 570.0, 169.0, 61.0, 241, 116, 0, 645, 159 },
    { "mix", mixId, 484.5, 312.5, 13.5, 244, 73, 0, 512, 302 },
    { "output", outputId, 657.5, 312.5, 13.5, 244, 73, 0, 685, 302 },
};

/** Whether a capture at the given scale shows each knob's disc, its white dot at the host's
    value, no dot at the far end of travel, and text in its value box; "" or what is wrong. */
std::string knobsInPlace (const Capture& c, float scale, Instance& plugin)
{
    std::string wrong;
    const auto pi = 3.14159265358979323846;
    for (const auto& knob : knobs)
    {
        const auto at = [&] (double x, double y)
        { return c.at ((int) std::floor (x * scale), (int) std::floor (y * scale)); };
        const auto dotAt = [&] (double proportion)
        {
            const auto angle = pi * 1.2 + proportion * pi * 1.6 - pi / 2;
            return colourDistance (at (knob.centreX + knob.pathRadius * std::cos (angle),
                                       knob.centreY + knob.pathRadius * std::sin (angle)),
                                   255, 255, 255)
                   <= 12;
        };
        const auto value = plugin.controllerValue (knob.id);
        if (colourDistance (at (knob.centreX, knob.centreY), knob.discRed, knob.discGreen, knob.discBlue) > 12)
            wrong += std::string (knob.name) + ": no disc at its centre; ";
        if (!dotAt (value))
            wrong += std::string (knob.name) + ": no dot at its value; ";
        if (dotAt (1.0 - value))
            wrong += std::string (knob.name) + ": a dot at the other end; ";

        int light = 0;
        for (int y = (int) (knob.boxY * scale); y < (int) ((knob.boxY + 20) * scale); ++y)
            for (int x = (int) (knob.boxX * scale); x < (int) ((knob.boxX + 80) * scale); ++x)
                light += colourDistance (c.at (x, y), 255, 255, 255) < 90 ? 1 : 0;
        if (light < (int) (20 * scale * scale))
            wrong += std::string (knob.name) + ": no text in its value box; ";
    }
    return wrong;
}

struct Scale
{
    float factor;
    int width, height;
};

const Scale scales[]{ { 1.25f, 1000, 500 }, { 1.5f, 1200, 600 }, { 2.0f, 1600, 800 } };

class EditorScaleTest : public LoadedBundleTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module, nullptr) << loadError;
        plugin = std::make_unique<Instance> (*module);
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
    }

    void open (float contentScale = 0.0f)
    {
        window = std::make_unique<EditorWindow>();
        ASSERT_TRUE (window->open (*plugin->controller.get(), 0, 0, contentScale)) << window->failure;
    }

    bool setScale (float factor)
    {
        IPlugViewContentScaleSupport* found = nullptr;
        if (window->view()->queryInterface (IPlugViewContentScaleSupport::iid, reinterpret_cast<void**> (&found))
            != kResultOk)
            return false;
        const Ref<IPlugViewContentScaleSupport> scaleSupport (found);
        return scaleSupport->setContentScaleFactor (factor) == kResultOk;
    }

    /** The view's size, its size rules and its picture at one scale; the capture when all is well. */
    Capture expectScaled (const Scale& scale)
    {
        auto* view = window->view();
        ViewRect size;
        EXPECT_EQ (view->getSize (&size), kResultOk);
        EXPECT_EQ (size.getWidth(), scale.width);
        EXPECT_EQ (size.getHeight(), scale.height);
        EXPECT_NE (view->canResize(), kResultTrue);

        // The scaled size is the one size a host may check or set, wherever the view sits.
        ViewRect own{ 0, 0, scale.width, scale.height };
        EXPECT_EQ (view->checkSizeConstraint (&own), kResultTrue);
        EXPECT_EQ (own.getWidth(), scale.width);
        EXPECT_EQ (own.getHeight(), scale.height);
        const auto other = scale.width == 800 ? ViewRect{ 10, 20, 1610, 820 } : ViewRect{ 10, 20, 810, 420 };
        for (const auto& wish : { other, ViewRect{ 0, 0, scale.width + 1, scale.height },
                                  ViewRect{ 0, 0, scale.width, scale.height - 1 }, ViewRect{ 5, 5, 2005, 1005 } })
        {
            auto checked = wish;
            EXPECT_EQ (view->checkSizeConstraint (&checked), kResultTrue);
            EXPECT_EQ (checked.left, wish.left);
            EXPECT_EQ (checked.top, wish.top);
            EXPECT_EQ (checked.getWidth(), scale.width) << "checking " << wish.getWidth() << " x " << wish.getHeight();
            EXPECT_EQ (checked.getHeight(), scale.height)
                << "checking " << wish.getWidth() << " x " << wish.getHeight();

            auto taken = wish;
            EXPECT_EQ (view->onSize (&taken), kResultFalse) << "took " << wish.getWidth() << " x " << wish.getHeight();
        }
        ViewRect same{ 0, 0, scale.width, scale.height };
        EXPECT_EQ (view->onSize (&same), kResultOk);
        EXPECT_EQ (view->getSize (&size), kResultOk);
        EXPECT_EQ (size.getWidth(), scale.width);
        EXPECT_EQ (size.getHeight(), scale.height);

        const auto shot = window->waitFor (
            [&] (const Capture& c) {
                return c.width == scale.width && c.height == scale.height
                       && knobsInPlace (c, scale.factor, *plugin).empty();
            },
            5s);
        EXPECT_EQ (shot.width, scale.width);
        EXPECT_EQ (shot.height, scale.height);
        if (shot.width == scale.width && shot.height == scale.height)
        {
            EXPECT_EQ (knobsInPlace (shot, scale.factor, *plugin), "");
        }
        return shot;
    }

    std::unique_ptr<Instance> plugin;
    std::unique_ptr<EditorWindow> window;
};

TEST_F (EditorScaleTest, TakesEachScaleBeforeItIsShown)
{
    for (const auto& scale : scales)
    {
        SCOPED_TRACE ("scale " + std::to_string (scale.factor));
        open (scale.factor);
        expectScaled (scale);

        // The host's scale holds while the window is shown: the editor does not fall back to
        // the scale it would guess from the window's screen.
        window->pump (1500ms);
        expectScaled (scale);
        window.reset();
    }
}

TEST_F (EditorScaleTest, FollowsTheScaleWhileShown)
{
    open();
    for (const auto& scale : scales)
    {
        SCOPED_TRACE ("scale " + std::to_string (scale.factor));
        ASSERT_TRUE (setScale (scale.factor));
        expectScaled (scale);
    }

    // Back on a screen at 100 %.
    ASSERT_TRUE (setScale (1.0f));
    expectScaled ({ 1.0f, 800, 400 });
}

TEST_F (EditorScaleTest, DrawsThePictureAtFullResolutionAtTwice)
{
    const auto picture = readPng (QUILLMERE_BACKGROUND_PNG);
    ASSERT_EQ (picture.width, 1600) << QUILLMERE_BACKGROUND_PNG;
    ASSERT_EQ (picture.height, 800);
    const auto blownUp = halvedAndDoubled (picture);

    open (2.0f);
    const auto shot = expectScaled ({ 2.0f, 1600, 800 });
    ASSERT_EQ (shot.width, 1600);
    ASSERT_EQ (shot.height, 800);

    // Away from the knobs: the maker's and the product's lettering and the mascot, where the
    // picture's finest detail lies.
    const int regions[][4]{ { 33, 36, 321, 64 }, { 831, 34, 1468, 132 }, { 60, 120, 680, 720 } };
    for (const auto& r : regions)
    {
        SCOPED_TRACE ("picture region " + std::to_string (r[0]) + ", " + std::to_string (r[1]));
        const auto fromFull = meanDifference (shot, picture, r[0], r[1], r[2], r[3]);
        const auto fromHalf = meanDifference (shot, blownUp, r[0], r[1], r[2], r[3]);
        std::cout << "region " << r[0] << "," << r[1] << ": differs from the picture by " << fromFull
                  << ", from the blown-up half by " << fromHalf << '\n';
        EXPECT_LT (fromFull, 1.5);
        EXPECT_GT (fromHalf, 3.0 * fromFull + 0.5) << "the capture looks like an 800 x 400 picture blown up";
    }

    if (const auto* path = std::getenv ("QUILLMERE_EDITOR_SCALED_SCREENSHOT"))
    {
        EXPECT_TRUE (shot.savePng (path)) << path;
    }
}
} // namespace
