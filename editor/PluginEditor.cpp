#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace
{
/** Sets a knob up as a transparent rotary over its disc, with an editable value box at its right
    that shows the parameter's unit after the value. */
void setUpKnob (juce::Slider& slider, const quillmere::parameters::Parameter& parameter)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());

    if (const juce::String unit (parameter.unit); unit.isNotEmpty())
        slider.setTextValueSuffix (" " + unit);
}
} // namespace

QuillmereVocalSaturationPluginAudioProcessorEditor::QuillmereVocalSaturationPluginAudioProcessorEditor (
    QuillmereVocalSaturationPluginAudioProcessor& p, juce::AudioProcessorValueTreeState& vts) :
    AudioProcessorEditor (p),
    valueTreeState (vts), audioProcessor (p)
{
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    namespace table = quillmere::parameters;

    setUpKnob (inputSlider, table::input);
    addAndMakeVisible (inputSlider);
    inputAttachment = std::make_unique<Attachment> (valueTreeState, ParameterIds::input, inputSlider);

    setUpKnob (mixSlider, table::mix);
    addAndMakeVisible (mixSlider);
    mixAttachment = std::make_unique<Attachment> (valueTreeState, ParameterIds::mix, mixSlider);

    setUpKnob (outputSlider, table::output);
    addAndMakeVisible (outputSlider);
    outputAttachment = std::make_unique<Attachment> (valueTreeState, ParameterIds::output, outputSlider);

    // The editor has no look-and-feel of its own and no parent yet, so this is the library's
    // shared default: the knobs show only their white thumb dot over the picture's discs.
    auto& sharedLookAndFeel = getLookAndFeel();
    sharedLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    sharedLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    sharedLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);

    setSize (800, 400);
}

QuillmereVocalSaturationPluginAudioProcessorEditor::~QuillmereVocalSaturationPluginAudioProcessorEditor() = default;

void QuillmereVocalSaturationPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto background = juce::ImageCache::getFromMemory (BinaryData::Orvendal_Quillmere_Background_03_png,
                                                             BinaryData::Orvendal_Quillmere_Background_03_pngSize);

    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void QuillmereVocalSaturationPluginAudioProcessorEditor::resized()
{
    inputSlider.setBounds (495, 54, 230, 230);
    mixSlider.setBounds (457, 245, 135, 135);
    outputSlider.setBounds (630, 245, 135, 135);
}
