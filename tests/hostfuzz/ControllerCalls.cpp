// The controller's calls: parameter information, texts and values, unit information, and
// messages to its connection point.

#include "Driver.h"

namespace hostfuzz
{
void Session::checkParameterValue (Vst::IEditController& controller, Vst::ParamID id)
{
    const auto value = controller.getParamNormalized (id);
    if (!std::isfinite (value) || value < 0.0 || value > 1.0)
        fail ("parameter " + std::to_string (id) + " shows the normalised value " + std::to_string (value));
}

void Session::parameterInfo()
{
    auto* controller = anyController();
    if (controller == nullptr)
        return;
    const auto count = traced ("controller.getParameterCount", [&] { return controller->getParameterCount(); });
    if (controllerInitialised && !controllerTerminated && connected)
        expect (count == 4, "the controller lists " + std::to_string (count) + " parameters");

    auto index = below (std::max (count, 1));
    if (avoids ("param-index") && count <= 0)
        return;
    if (!avoids ("param-index") && chance (40))
        index =
            pick<int32> ({ -1, 4, 5, 1000000, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() });
    Vst::ParameterInfo info{};
    const auto r = checked ("controller.getParameterInfo(" + std::to_string (index) + ")",
                            [&] { return controller->getParameterInfo (index, info); });
    if (index < 0 || index >= count)
        expect (r != kResultOk, "getParameterInfo answered for an index outside the list");
    else if (r == kResultOk)
        expect (isKnownId (info.id), "getParameterInfo named the unknown ID " + std::to_string (info.id));
}

void Session::parameterText()
{
    auto* controller = anyController();
    if (controller == nullptr)
        return;
    const auto id = anyParamId();

    Vst::String128 text;
    std::fill (std::begin (text), std::end (text), static_cast<Vst::TChar> (0x2222));
    const auto value = anyNormalisedValue();
    const auto r =
        checked ("controller.getParamStringByValue(" + std::to_string (id) + ", " + std::to_string (value) + ")",
                 [&] { return controller->getParamStringByValue (id, value, text); });
    if (r == kResultOk)
        expect (std::find (std::begin (text), std::end (text), 0) != std::end (text),
                "getParamStringByValue wrote a text without its terminating zero");

    std::vector<std::string> texts{ "0.5", "12 dB", "12.00", "-5",   "100",
                                    "",    "abc",   "1,5",   "  3 ", std::string (127, '9') };
    if (!avoids ("nonfinite-param"))
        texts.insert (texts.end(), { "nan", "inf", "-inf", "1e400", "NaN" });
    const auto& chosen = texts[static_cast<size_t> (below (static_cast<int> (texts.size())))];
    std::vector<Vst::TChar> wide (chosen.begin(), chosen.end());
    wide.push_back (0);
    Vst::ParamValue parsed = -123.0;
    const auto r2 =
        checked ("controller.getParamValueByString(" + std::to_string (id) + ", \"" + chosen.substr (0, 16) + "\")",
                 [&] { return controller->getParamValueByString (id, wide.data(), parsed); });
    if (r2 == kResultOk)
        expect (std::isfinite (parsed) && parsed >= 0.0 && parsed <= 1.0,
                "getParamValueByString(\"" + chosen.substr (0, 16) + "\") answered kResultOk with "
                    + std::to_string (parsed));
}

void Session::parameterValues()
{
    auto* controller = anyController();
    if (controller == nullptr)
        return;
    const auto id = anyParamId();
    const auto value = anyNormalisedValue();
    switch (below (3))
    {
        case 0:
            checked ("controller.setParamNormalized(" + std::to_string (id) + ", " + std::to_string (value) + ")",
                     [&] { return controller->setParamNormalized (id, value); });
            break;
        case 1:
            traced ("controller.normalizedParamToPlain(" + std::to_string (id) + ", " + std::to_string (value) + ")",
                    [&] { return controller->normalizedParamToPlain (id, value); });
            break;
        default:
            traced ("controller.plainParamToNormalized(" + std::to_string (id) + ", " + std::to_string (value * 40.0)
                        + ")",
                    [&] { return controller->plainParamToNormalized (id, value * 40.0); });
            break;
    }
    say ("controller.getParamNormalized(all)");
    for (const auto known : parameterIds)
        checkParameterValue (*controller, known);
}

void Session::unitInfo()
{
    auto units = query<Vst::IUnitInfo> (anyController());
    if (!units && !avoids ("identity"))
        units = query<Vst::IUnitInfo> (anyComponent());
    if (!units)
        return;

    const auto index = pick<int32> ({ 0, 1, -1, 1 << 30 });
    const auto list = pick<int32> ({ 0, 1, -1, Vst::kNoProgramListId, 0x7FFFFFFF });
    Vst::String128 name;
    std::fill (std::begin (name), std::end (name), static_cast<Vst::TChar> (0x2222));
    traced ("units.getUnitCount", [&] { return units->getUnitCount(); });
    traced ("units.getProgramListCount", [&] { return units->getProgramListCount(); });
    Vst::UnitInfo unit{};
    checked ("units.getUnitInfo(" + std::to_string (index) + ")", [&] { return units->getUnitInfo (index, unit); });
    Vst::ProgramListInfo programList{};
    checked ("units.getProgramListInfo(" + std::to_string (index) + ")",
             [&] { return units->getProgramListInfo (index, programList); });
    if (checked ("units.getProgramName(" + std::to_string (list) + ", " + std::to_string (index) + ")",
                 [&] { return units->getProgramName (list, index, name); })
        == kResultOk)
        expect (std::find (std::begin (name), std::end (name), 0) != std::end (name),
                "a program name without its terminating zero");
    checked ("units.getProgramInfo", [&] { return units->getProgramInfo (list, index, "name", name); });
    checked ("units.hasProgramPitchNames", [&] { return units->hasProgramPitchNames (list, index); });
    checked ("units.getProgramPitchName", [&] { return units->getProgramPitchName (list, index, 60, name); });
    traced ("units.getSelectedUnit", [&] { return units->getSelectedUnit(); });
    checked ("units.selectUnit(" + std::to_string (list) + ")", [&] { return units->selectUnit (list); });
    Vst::UnitID unitId = -99;
    checked ("units.getUnitByBus",
             [&] {
                 return units->getUnitByBus (pick<int32> ({ Vst::kAudio, 7 }), pick<int32> ({ 0, 1, 5 }), index, index,
                                             unitId);
             });
    Ref<HostStream> stream (new HostStream (saved.empty() ? Bytes (17, 3) : saved.back()));
    checked ("units.setUnitProgramData",
             [&] { return units->setUnitProgramData (list, index, chance (10) ? nullptr : stream.get()); });
}

void Session::notify()
{
    const bool toComponent = chance (50);
    auto point = query<Vst::IConnectionPoint> (toComponent ? static_cast<FUnknown*> (anyComponent())
                                                           : static_cast<FUnknown*> (anyController()));
    if (!point)
        return;

    if (chance (10))
    {
        checked (std::string (toComponent ? "component" : "controller") + ".notify(null)",
                 [&] { return point->notify (nullptr); });
        return;
    }
    Ref<HostMessage> message (new HostMessage());
    std::string what;
    if (!avoids ("forged-notify") && chance (50))
    {
        message->setMessageID ("JuceVST3EditController");
        const auto forged = pick<int64> ({ 1, 0x1234, -1, static_cast<int64> (random()) });
        message->getAttributes()->setInt ("JuceVST3EditController", forged);
        what = "JuceVST3EditController = " + std::to_string (forged);
    }
    else
    {
        message->setMessageID (pick<const char*> ({ "", "Hello", "JuceVST3EditController" }));
        message->getAttributes()->setFloat ("value", unit());
        what = std::string ("id \"") + message->getMessageID() + "\"";
    }
    checked (std::string (toComponent ? "component" : "controller") + ".notify(" + what + ")"
                 + (connected ? "" : " unconnected"),
             [&] { return point->notify (message.get()); });
}
} // namespace hostfuzz
