#pragma once

#include "models/AppSettings.h"
#include "ui/settings/StepperRow.h"
#include "ui/settings/ToggleSwitch.h"

#include <QComboBox>
#include <QSignalBlocker>

// Two-way bindings between the controls of the settings window and AppSettings: the
// control shows the setting now and whenever it changes, from anywhere, and a change made
// with the control is assigned at once. Showing a value never reports it back.
namespace tessarin::SettingsBindings {

template <typename Value> using Getter = Value (AppSettings::*)() const;
template <typename Value> using Setter = void (AppSettings::*)(Value);
template <typename Value> using Changed = void (AppSettings::*)(Value);

inline void bind(ToggleSwitch* toggle, AppSettings& settings, Getter<bool> get, Setter<bool> set,
                 Changed<bool> changed) {
    toggle->setChecked((settings.*get)());
    QObject::connect(toggle, &ToggleSwitch::toggled, &settings,
                     [&settings, set](bool on) { (settings.*set)(on); });
    QObject::connect(&settings, changed, toggle, [toggle](bool on) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    });
}

inline void bind(StepperRow* stepper, AppSettings& settings, Getter<int> get, Setter<int> set,
                 Changed<int> changed) {
    stepper->setValue((settings.*get)());
    QObject::connect(stepper, &StepperRow::committed, &settings,
                     [&settings, set](int value) { (settings.*set)(value); });
    QObject::connect(&settings, changed, stepper,
                     [stepper](int value) { stepper->setValue(value); });
}

// A picker over the cases of an enumeration, in their order.
template <typename Enum>
void bind(QComboBox* picker, const QList<Enum>& cases, AppSettings& settings, Getter<Enum> get,
          Setter<Enum> set, Changed<Enum> changed) {
    picker->setCurrentIndex(int(cases.indexOf((settings.*get)())));
    QObject::connect(picker, &QComboBox::activated, &settings, [&settings, set, cases](int index) {
        if (index >= 0 && index < cases.size()) (settings.*set)(cases[index]);
    });
    QObject::connect(&settings, changed, picker, [picker, cases](Enum value) {
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(int(cases.indexOf(value)));
    });
}

} // namespace tessarin::SettingsBindings
