// Component model: objects with an owner that destroys them, names, tags and
// free notifications, so that references between components never dangle.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Root of every platform class; only gives a virtual destructor.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A parameterless event bound to an object: called with the sender when assigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Calls an event's handler when one is assigned. The call goes through a copy,
// so a handler that reassigns or clears its own event (destroying the stored
// handler) runs to its end on the copy.
template <class Event, class... Args>
void CallEvent(const Event& Handler, Args&&... Arguments)
{
    if (!Handler)
        return;
    const Event running = Handler;
    running(std::forward<Args>(Arguments)...);
}

// A copy of a list of pointers, taken before each entry is notified, so that
// a handler may attach or detach entries meanwhile. Short lists are copied
// without allocating: notifications are sent on every cursor move.
template <class T>
class TPointerSnapshot {
public:
    explicit TPointerSnapshot(const std::vector<T*>& Items) : FCount(Items.size())
    {
        if (FCount <= FInline.size())
            std::copy(Items.begin(), Items.end(), FInline.begin());
        else
            FHeap = Items;
    }
    T* const* begin() const { return FHeap.empty() ? FInline.data() : FHeap.data(); }
    T* const* end() const { return begin() + FCount; }

private:
    std::size_t FCount;
    std::array<T*, 8> FInline{};
    std::vector<T*> FHeap;
};

enum TOperation { opInsert, opRemove };

// A named object in an ownership tree. The owner destroys the components it
// owns, newest first; a component destroyed earlier leaves its owner's list.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string AName) { FName = std::move(AName); }
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t ATag) { FTag = ATag; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    // The owned component of that name (case-insensitive), or null.
    TComponent* FindComponent(std::string_view AName) const;

    // Called once all of a description's properties and references are set.
    virtual void Loaded() {}

    // Asks for Notification(this, opRemove) on AComponent when this one is destroyed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Destroys the owned components, newest first. Safe to call more than once.
    void DestroyComponents();
    bool Destroying() const { return FDestroying; }

protected:
    // Told that AComponent is being destroyed (opRemove) or was added (opInsert).
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;        // destroys this component; may be null
    std::string FName;                   // the name on its form, may be empty
    std::intptr_t FTag = 0;              // free for the host's use
    std::vector<TComponent*> FComponents; // owned, in order of creation
    std::vector<TComponent*> FFreeNotifies; // told of this component's destruction
    bool FDestroying = false;
};

// Case-insensitive equality for ASCII names (field names, component names).
bool SameText(std::string_view A, std::string_view B) noexcept;
