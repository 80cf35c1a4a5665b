/*
 * Keeps a container's children as a list of pool handles, not pointers. Reads resolve each handle
 * through the ResourcePool. Removal drops the handle from the list and then releases it in the
 * pool. Adding only records the handle and points the child's parent handle at this container.
 */
#include "storage/Container.h"

#include "storage/ResourcePool.h"

#include <algorithm>

Container::~Container() {
    RemoveAllChildren();
}

void Container::CopyFrom(const Data& source) {
    Data::CopyFrom(source);
    const auto* other = dynamic_cast<const Container*>(&source);
    if (!other)
        return;
    // A snapshot keeps a copy from itself from looping over its own new children.
    const HandleList handles = other->children_;
    auto& pool = ResourcePool::GetInstance();
    // Handles the pool no longer resolves are skipped, so the copy can end with fewer children
    // than the source listed.
    for (uint32_t h : handles) {
        Data* child = pool.GetDataByHandle(h);
        if (!child)
            continue;
        std::unique_ptr<Data> clone = child->Clone();
        clone->SetParentHandle(GetHandle());
        children_.push_back(clone.release()->GetHandle()); // the pool owns it from here on
    }
}

Data* Container::GetChildAt(int index) const {
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return ResourcePool::GetInstance().GetDataByHandle(children_[static_cast<size_t>(index)]);
}

void Container::AddChild(Data* child) {
    if (!child)
        return;
    child->SetParentHandle(GetHandle());
    // Duplicates are not checked: adding one child twice lists its handle twice, and each
    // RemoveChild then takes one occurrence.
    children_.push_back(child->GetHandle());
}

void Container::InsertChildAt(int index, uint32_t handle) {
    Data* child = ResourcePool::GetInstance().GetDataByHandle(handle);
    if (!child)
        return;
    child->SetParentHandle(GetHandle());
    // Out-of-range indexes are clamped: with three children, -2 inserts at 0 and 7 inserts at 3.
    const size_t pos = index < 0 ? 0 : std::min(static_cast<size_t>(index), children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(pos), handle);
}

void Container::RemoveChildAt(int index) {
    if (index < 0 || index >= GetChildCount())
        return;
    const uint32_t h = children_[static_cast<size_t>(index)];
    children_.erase(children_.begin() + index);
    ResourcePool::GetInstance().ReleaseHandle(h);
}

void Container::RemoveChild(uint32_t handle) {
    // Searched from the back, so among duplicates the last occurrence goes, and only that one.
    for (size_t i = children_.size(); i-- > 0;) {
        if (children_[i] == handle) {
            RemoveChildAt(static_cast<int>(i));
            return;
        }
    }
}

void Container::RemoveAllChildren() {
    while (!children_.empty()) {
        const uint32_t h = children_.back();
        children_.pop_back();
        ResourcePool::GetInstance().ReleaseHandle(h);
    }
}

void Container::GetChildHandles(HandleList& out) const {
    // Appends rather than replaces, so several containers' handles can be gathered into one list.
    out.insert(out.end(), children_.begin(), children_.end());
}
