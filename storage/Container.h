// A content object that holds other objects by their pool handles (a channel's entries).
#pragma once

#include "storage/Data.h"

class Container : public Data {
public:
    // Releases every child, last one first.
    ~Container() override;

    // With the Data part, clones of the source's children are appended when it is a container.
    void CopyFrom(const Data& source) override;

    int GetChildCount() const { return static_cast<int>(children_.size()); }
    // The object under the child handle at index; null when out of range or no longer alive.
    Data* GetChildAt(int index) const;
    // Null is ignored; the child's parent handle becomes this container's handle.
    void AddChild(Data* child);
    // A handle that names no object is ignored; an index beyond the count appends.
    void InsertChildAt(int index, uint32_t handle);
    // Removes the handle at index and releases it in the pool.
    void RemoveChildAt(int index);
    // Removes and releases the last occurrence of the handle; nothing when absent.
    void RemoveChild(uint32_t handle);
    void RemoveAllChildren();
    // Appends every child handle, in order.
    void GetChildHandles(HandleList& out) const;

protected:
    using Data::Data;

private:
    HandleList children_;
};
