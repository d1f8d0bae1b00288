#pragma once
// A form's stored layout, as data: the form's own settings and one entry per component, each a list
// of named properties in text form, in the manner of the class library's form files. Events are
// stored by the name of the form's method ("OnClick" = "OKBtnClick") and bound when the form has
// been constructed.

#include <vector>

struct TStoredProperty {
    const char* Name;
    const char* Value;
};

struct TStoredComponent {
    const char* Name;
    const char* ClassName;  // "TEdit", "TButton", ... as registered with RegisterComponentClass
    const char* Parent;     // "" for the form itself, another component's name, nullptr for none
    std::vector<TStoredProperty> Properties;
};

struct TFormLayout {
    const char* ClassName;
    std::vector<TStoredProperty> Properties;   // the form's own
    std::vector<TStoredComponent> Components;  // in creation order
};
