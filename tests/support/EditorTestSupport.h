#pragma once

// What the editor tests share: one JUCE GUI initialiser per process, the knob geometry the
// editor and its picture agree on, and pixel helpers for rendered editors.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace editortest
{
/** Delivers the messages JUCE has queued for its message thread, the tests' thread, in the order
    they were posted, through JUCE's public calls alone. (The project builds JUCE without modal
    loops, so MessageManager::runDispatchLoopUntil is not there.)

    JUCE's dispatch loop can be left only once in a process, so a helper thread runs it, as JUCE's
    message thread, from the first delivery to the end of the tests, but only while the tests'
    thread waits: between deliveries the helper waits inside a message of its own and the tests'
    thread is the message thread again. A delivery posts the next such message and lets the
    helper go on; every message posted before it is delivered first. */
class MessagePump
{
public:
    MessagePump() = default;
    MessagePump (const MessagePump&) = delete;
    MessagePump& operator= (const MessagePump&) = delete;
    ~MessagePump() { stop(); }

    void deliverPending()
    {
        ASSERT_FALSE (stopped) << "JUCE's dispatch loop has already ended in this process";
        juce::MessageManager::callAsync ([this] { park(); });
        if (!helper.joinable())
            helper = std::thread ([this] { run(); });
        handOverAndWait();
    }

    /** Ends JUCE's dispatch loop on the helper, after the messages queued until now; the tests'
        thread is the message thread from then on. */
    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        if (helper.joinable())
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                quitting = true;
            }
            handOverAndWait();
            helper.join();
        }
    }

private:
    enum class Turn
    {
        tests,
        helper
    };

    // The helper's life: JUCE's dispatch loop, as the message thread, until stop().
    void run()
    {
        waitFor (Turn::helper);
        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->setCurrentThreadAsMessageThread();
        messageManager->runDispatchLoop();
        give (Turn::tests);
    }

    // On the helper, inside its message: the tests' thread takes over until the next delivery.
    void park()
    {
        give (Turn::tests);
        waitFor (Turn::helper);
        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->setCurrentThreadAsMessageThread();
        const std::lock_guard<std::mutex> lock (mutex);
        if (quitting)
            messageManager->stopDispatchLoop();
    }

    // On the tests' thread: lets the helper deliver, waits until it has handed back.
    void handOverAndWait()
    {
        give (Turn::helper);
        waitFor (Turn::tests);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void give (Turn next)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            turn = next;
        }
        turnChanged.notify_all();
    }

    void waitFor (Turn wanted)
    {
        std::unique_lock<std::mutex> lock (mutex);
        turnChanged.wait (lock, [&] { return turn == wanted; });
    }

    std::mutex mutex;
    std::condition_variable turnChanged;
    Turn turn = Turn::tests;
    bool quitting = false;
    bool stopped = false;
    std::thread helper;
};

/** The process's one pump (JUCE's dispatch loop runs once per process). */
inline MessagePump& messagePump()
{
    static MessagePump pump;
    return pump;
}

/** Starts JUCE's GUI support once for the whole test program. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        messagePump().stop();
        juce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

/** One knob as the editor places it over its disc, in editor pixels. */
struct Knob
{
    const char* name;
    const char* parameterId;
    int childIndex; // the order in which the editor adds its sliders
    juce::Rectangle<int> bounds;
    juce::Rectangle<int> rotaryArea;
    juce::Point<float> pathCentre;
    float pathRadius;
    juce::Rectangle<int> valueBox;
    juce::Point<float> discCentre;
    float discRadius;
    juce::Colour discColour;
};

inline const std::array<Knob, 3>& knobs()
{
    static const std::array<Knob, 3> table{ {
        { "drive",
          "input",
          0,
          { 495, 54, 230, 230 },
          { 495, 54, 150, 230 },
          { 570.0f, 169.0f },
          61.0f,
          { 645, 159, 80, 20 },
          { 570.25f, 170.25f },
          76.25f,
          juce::Colour (241, 116, 0) },
        { "mix",
          "compMix",
          1,
          { 457, 245, 135, 135 },
          { 457, 245, 55, 135 },
          { 484.5f, 312.5f },
          13.5f,
          { 512, 302, 80, 20 },
          { 484.0f, 311.5f },
          29.0f,
          juce::Colour (244, 73, 0) },
        { "output",
          "output",
          2,
          { 630, 245, 135, 135 },
          { 630, 245, 55, 135 },
          { 657.5f, 312.5f },
          13.5f,
          { 685, 302, 80, 20 },
          { 656.5f, 311.5f },
          29.0f,
          juce::Colour (244, 73, 0) },
    } };
    return table;
}

constexpr float thumbRadius = 8.0f;

/** Where the thumb dot's centre is at a proportion of the knob's travel: 288 degrees
    clockwise from about seven o'clock, around the rotary centre. */
inline juce::Point<float> thumbCentre (const Knob& knob, double proportion)
{
    const auto start = juce::MathConstants<double>::pi * 1.2, end = juce::MathConstants<double>::pi * 2.8;
    const auto angle = start + proportion * (end - start) - juce::MathConstants<double>::halfPi;
    return { knob.pathCentre.x + knob.pathRadius * (float) std::cos (angle),
             knob.pathCentre.y + knob.pathRadius * (float) std::sin (angle) };
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}

inline juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** The picture alone, drawn the way the editor draws it, for comparison with a rendered editor. */
inline juce::Image backgroundOnly (const juce::Image& picture)
{
    juce::Image image (juce::Image::ARGB, 800, 400, true);
    juce::Graphics g (image);
    g.drawImage (picture, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    return image;
}

/** The pixels of one knob's rotary area that its drawing changed against the bare picture. */
struct KnobMarks
{
    std::vector<juce::Point<int>> pixels;
    juce::Point<float> centroid;
    juce::Colour brightest;
};

inline KnobMarks findMarks (const juce::Image& rendered, const juce::Image& background, const Knob& knob)
{
    KnobMarks marks;
    double sx = 0, sy = 0, weight = 0;
    int bestLightness = -1;

    for (int y = knob.rotaryArea.getY(); y < knob.rotaryArea.getBottom(); ++y)
    {
        for (int x = knob.rotaryArea.getX(); x < knob.rotaryArea.getRight(); ++x)
        {
            const auto drawn = rendered.getPixelAt (x, y), under = background.getPixelAt (x, y);
            const auto difference = colourDistance (drawn, under);

            if (difference <= 24)
                continue;

            marks.pixels.push_back ({ x, y });
            sx += (x + 0.5) * difference;
            sy += (y + 0.5) * difference;
            weight += difference;

            const auto lightness = (drawn.getRed() + drawn.getGreen() + drawn.getBlue()) * drawn.getAlpha();
            if (lightness > bestLightness)
            {
                bestLightness = lightness;
                marks.brightest = drawn;
            }
        }
    }

    if (weight > 0)
        marks.centroid = { (float) (sx / weight), (float) (sy / weight) };

    return marks;
}

inline juce::Slider& sliderOf (juce::Component& editor, const Knob& knob)
{
    auto* slider = dynamic_cast<juce::Slider*> (editor.getChildComponent (knob.childIndex));
    jassert (slider != nullptr);
    return *slider;
}

inline juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
inline void dispatchPendingMessages() { messagePump().deliverPending(); }

/** A mouse event on a component, as JUCE's mouse input delivers it. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, juce::ModifierKeys modifiers, int clicks = 1,
                                    bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             downPosition,
             now,
             clicks,
             dragged };
}

inline const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };

/** Presses at the knob's centre, moves by offset and lets go. */
inline void drag (juce::Slider& slider, juce::Point<float> offset)
{
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseEvent (slider, start, start, leftButton));
    for (int step = 1; step <= 10; ++step)
        slider.mouseDrag (mouseEvent (slider, start + offset * (float) step / 10.0f, start, leftButton, 1, true));
    slider.mouseUp (mouseEvent (slider, start + offset, start, juce::ModifierKeys(), 1, true));
}

/** Opens a value box for typing, as a click on it does in a window, types text over its
    contents and presses return. (Without a window a component can't tell that a click landed
    on it, so the test opens the box the way the click would.) */
inline void typeInto (juce::Label& box, const juce::String& text)
{
    ASSERT_TRUE (box.isEditableOnSingleClick());
    box.showEditor();

    auto* textEditor = box.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr) << "a click opens the value box for typing";
    textEditor->insertTextAtCaret (text); // the whole old text is selected, so this replaces it
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchPendingMessages(); // the text editor hands the return key on through the message queue
}
} // namespace editortest
