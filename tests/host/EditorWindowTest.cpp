// The editor as a host shows it: the built bundle's "editor" view attached to a real X11
// window, driven through the host's run loop, captured from the screen and clicked on
// through the X server. CTest runs it on the one display of the test run (support/with-display.sh).

#include "EditorWindow.h"
#include "LoadedBundleTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace testhost;
using namespace Steinberg;

namespace
{
using namespace std::chrono_literals;

struct Knob
{
    const char* name;
    Vst::ParamID id;
    double centreX, centreY, pathRadius; // the thumb's path, in editor pixels
    int discRed, discGreen, discBlue;
};

const Knob knobs[]{
    { "drive", inputId, 570.0, 169.0, 61.0, 241, 116, 0 },
    { "mix", mixId, 484.5, 312.5, 13.5, 244, 73, 0 },
    { "output", outputId, 657.5, 312.5, 13.5, 244, 73, 0 },
};

/** The thumb dot's centre for a normalised value: 288 degrees clockwise from about seven o'clock. */
void thumbCentre (const Knob& knob, double proportion, int& x, int& y)
{
    const auto pi = 3.14159265358979323846;
    const auto angle = pi * 1.2 + proportion * pi * 1.6 - pi / 2;
    x = (int) std::floor (knob.centreX + knob.pathRadius * std::cos (angle));
    y = (int) std::floor (knob.centreY + knob.pathRadius * std::sin (angle));
}

bool isWhite (uint32_t pixel) { return colourDistance (pixel, 255, 255, 255) <= 12; }

bool showsDot (const Capture& c, const Knob& knob, double proportion)
{
    int x = 0, y = 0;
    thumbCentre (knob, proportion, x, y);
    return isWhite (c.at (x, y));
}

bool showsDisc (const Capture& c, const Knob& knob)
{
    return colourDistance (c.at ((int) knob.centreX, (int) knob.centreY), knob.discRed, knob.discGreen, knob.discBlue)
           <= 12;
}

class EditorWindowTest : public LoadedBundleTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module, nullptr) << loadError;
        plugin = std::make_unique<Instance> (*module);
        window = std::make_unique<EditorWindow>();
        ASSERT_TRUE (window->open (*plugin->controller.get())) << window->failure;
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
    }

    /** Waits until every knob shows its disc and its dot at the given normalised values. */
    Capture waitForKnobs (EditorWindow& w, const double (&values)[3])
    {
        return w.waitFor (
            [&] (const Capture& c)
            {
                for (size_t i = 0; i < 3; ++i)
                    if (!showsDisc (c, knobs[i]) || !showsDot (c, knobs[i], values[i]))
                        return false;
                return true;
            },
            5s);
    }

    std::unique_ptr<Instance> plugin;
    std::unique_ptr<EditorWindow> window;
};

TEST_F (EditorWindowTest, ShowsTheFixedWindowWithWhiteDotsOnTheDiscs)
{
    ViewRect size;
    ASSERT_EQ (window->view()->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), 800);
    EXPECT_EQ (size.getHeight(), 400);
    EXPECT_NE (window->view()->canResize(), kResultTrue);

    const auto shot = waitForKnobs (*window, { 0.0, 1.0, 1.0 });
    ASSERT_EQ (shot.width, 800);
    ASSERT_EQ (shot.height, 400);

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.name);
        EXPECT_TRUE (showsDisc (shot, knob));
        EXPECT_TRUE (showsDot (shot, knob, plugin->controllerValue (knob.id)));

        // The dot's opposite end of travel shows the plain disc: no arc is drawn.
        EXPECT_FALSE (showsDot (shot, knob, 1.0 - plugin->controllerValue (knob.id)));
    }

    // The value boxes show their text: light pixels right of each disc.
    const int boxes[][2]{ { 645, 159 }, { 512, 302 }, { 685, 302 } };
    for (const auto& box : boxes)
    {
        int light = 0;
        for (int y = box[1]; y < box[1] + 20; ++y)
            for (int x = box[0]; x < box[0] + 80; ++x)
                light += colourDistance (shot.at (x, y), 255, 255, 255) < 90 ? 1 : 0;
        EXPECT_GT (light, 20) << "value box at " << box[0] << ", " << box[1];
    }

    if (const auto* path = std::getenv ("QUILLMERE_EDITOR_SCREENSHOT"))
    {
        EXPECT_TRUE (shot.savePng (path)) << path;
    }
}

TEST_F (EditorWindowTest, HostChangesMoveTheKnobs)
{
    waitForKnobs (*window, { 0.0, 1.0, 1.0 });

    // The host sets a value on the controller, as when it reads automation or a project.
    ASSERT_EQ (plugin->controller->setParamNormalized (inputId, 0.5), kResultOk);
    auto shot = waitForKnobs (*window, { 0.5, 1.0, 1.0 });
    EXPECT_TRUE (showsDot (shot, knobs[0], 0.5));
    EXPECT_FALSE (showsDot (shot, knobs[0], 0.0));

    // Automation delivered with audio.
    ASSERT_TRUE (plugin->activate (48000.0, 64));
    ParameterChanges changes;
    changes.add (mixId, 0, 0.0);
    changes.add (outputId, 0, 0.25);
    std::vector<std::vector<float>> audio (2, std::vector<float> (64, 0.1f));
    ASSERT_EQ (plugin->process (audio, &changes), kResultOk);

    shot = waitForKnobs (*window, { 0.5, 0.0, 0.25 });
    EXPECT_TRUE (showsDot (shot, knobs[1], 0.0));
    EXPECT_TRUE (showsDot (shot, knobs[2], 0.25));
    EXPECT_FALSE (showsDot (shot, knobs[2], 1.0));
    plugin->deactivate();
}

TEST_F (EditorWindowTest, MouseDragsAndDoubleClicksReachTheHost)
{
    waitForKnobs (*window, { 0.0, 1.0, 1.0 });
    auto& host = plugin->host;

    // The server hands the plug-in its input in order: once the gesture that the button's
    // release ends has reached the host, every movement before it has been handled too.
    const auto drag = [&] (int dx, int dy)
    {
        const auto ended = host.gesturesEnded.load();
        window->moveMouse (570, 169);
        window->pressButton (true);
        for (int step = 1; step <= 10; ++step)
            window->moveMouse (570 + dx * step / 10, 169 + dy * step / 10);
        window->pressButton (false);
        return window->pumpUntil ([&] { return host.gesturesEnded.load() > ended; }, 10s);
    };

    ASSERT_TRUE (drag (0, -50)) << "the drag's gesture never ended"; // 250 pixels span the whole range
    EXPECT_NEAR (plugin->controllerValue (inputId), 0.2, 0.01);
    ASSERT_FALSE (plugin->host.edits.empty()) << "the host hears the knob turn";
    EXPECT_EQ (plugin->host.edits.back().first, inputId);
    EXPECT_NEAR (plugin->host.edits.back().second, 0.2, 0.01);

    ASSERT_TRUE (drag (60, 0)) << "the drag's gesture never ended";
    EXPECT_NEAR (plugin->controllerValue (inputId), 0.2, 0.01) << "sideways movement does nothing";

    waitForKnobs (*window, { 0.2, 1.0, 1.0 });
    window->moveMouse (570, 169);
    for (int click = 0; click < 2; ++click)
    {
        window->pressButton (true);
        window->pressButton (false);
    }
    EXPECT_TRUE (window->pumpUntil ([&] { return plugin->controllerValue (inputId) == 0.0; }, 10s))
        << "a double-click restores the default";
    waitForKnobs (*window, { 0.0, 1.0, 1.0 });
}

TEST_F (EditorWindowTest, TwoInstancesShowDotsAndClosingOneLeavesTheOther)
{
    // The window manager may stack the second window over the first, and X keeps no pixels of
    // a covered window, so the first is captured before the second opens.
    const auto first = waitForKnobs (*window, { 0.0, 1.0, 1.0 });

    Instance other (*module);
    ASSERT_EQ (other.controller->setParamNormalized (inputId, 0.75), kResultOk);
    auto otherWindow = std::make_unique<EditorWindow>();
    ASSERT_TRUE (otherWindow->open (*other.controller.get(), 0, 450)) << otherWindow->failure;

    const auto before = waitForKnobs (*otherWindow, { 0.75, 1.0, 1.0 });
    for (const auto& knob : knobs)
    {
        EXPECT_TRUE (showsDisc (first, knob) && showsDot (first, knob, plugin->controllerValue (knob.id))) << knob.name;
        EXPECT_TRUE (showsDisc (before, knob) && showsDot (before, knob, other.controllerValue (knob.id))) << knob.name;
    }

    window.reset(); // close the first instance's window
    plugin.reset();

    // The other editor still follows its host, and once it has moved a knob away and back, all
    // that the closing set off has been handled: it must look as it did.
    ASSERT_EQ (other.controller->setParamNormalized (inputId, 0.25), kResultOk);
    const auto moved = waitForKnobs (*otherWindow, { 0.25, 1.0, 1.0 });
    EXPECT_TRUE (showsDot (moved, knobs[0], 0.25)) << "the other editor stopped following its host";
    ASSERT_EQ (other.controller->setParamNormalized (inputId, 0.75), kResultOk);
    const auto after = waitForKnobs (*otherWindow, { 0.75, 1.0, 1.0 });
    ASSERT_EQ (after.pixels.size(), before.pixels.size());
    int changed = 0;
    for (size_t i = 0; i < after.pixels.size(); ++i)
        changed += colourDistance (after.pixels[i], Capture::red (before.pixels[i]), Capture::green (before.pixels[i]),
                                   Capture::blue (before.pixels[i]))
                           > 6
                       ? 1
                       : 0;
    EXPECT_EQ (changed, 0);
    otherWindow.reset();
}
} // namespace
