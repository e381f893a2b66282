// Reads a form's description: its components in order, their settings, and
// the references between them.
#pragma once

#include "core/Classes.h"
#include "core/SysUtils.h"
#include "forms/Controls.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class TForm;

// Builds the components of one form in the order of its description. Each
// component is owned by the form, named, and (a control) placed on the form;
// references to other components are given by name and resolved by Finish,
// once every component exists, in the order they were asked for. Finish then
// calls Loaded on every component created, in the order of creation.
class TFormReader {
public:
    explicit TFormReader(TForm& Form) : FForm(Form) {}
    TFormReader(const TFormReader&) = delete;
    TFormReader& operator=(const TFormReader&) = delete;

    // Creates the component Name of class T, stores it in Field and returns it.
    template <class T>
    T& Create(const std::string& Name, T*& Field)
    {
        T* component = new T(Owner());
        Field = component;
        component->SetName(Name);
        if constexpr (std::is_base_of_v<TControl, T>)
            component->SetParent(Parent());
        FCreated.push_back(component);
        return *component;
    }

    // Passes the component called Name to (Target.*Setter) once all components exist.
    template <class C, class T>
    void Refer(C& Target, void (C::*Setter)(T*), const std::string& Name)
    {
        FFixups.push_back([this, &Target, Setter, Name] { (Target.*Setter)(Find<T>(Name)); });
    }

    // An event handler that calls Method on Object.
    template <class O, class... A>
    static std::function<void(A...)> Method(O* Object, void (O::*Method)(A...))
    {
        return [Object, Method](A... Args) { (Object->*Method)(std::forward<A>(Args)...); };
    }

    // Resolves the references, then calls Loaded on each created component.
    void Finish();

private:
    template <class T>
    T* Find(const std::string& Name) const
    {
        auto* found = dynamic_cast<T*>(FindComponent(Name));
        if (!found)
            throw Exception("Invalid property value: no component '" + Name + "' of the expected kind");
        return found;
    }
    TComponent* Owner() const;
    TControl* Parent() const;
    TComponent* FindComponent(const std::string& Name) const;

    TForm& FForm;
    std::vector<TComponent*> FCreated;
    std::vector<std::function<void()>> FFixups;
};
