/*
 * Ties each content object's life to its pool registration, copies the fields all kinds share, and
 * returns end states to idle.
 */
#include "storage/Data.h"

#include "storage/ResourcePool.h"

Data::Data(uint32_t kind) : kind_(kind) {
    ResourcePool::GetInstance().RegisterData(this);
}

Data::~Data() {
    ResourcePool::GetInstance().UnregisterData(this);
}

void Data::CopyFrom(const Data& source) {
    id_ = source.id_;
    parentId_ = source.parentId_;
    kind_ = source.kind_;
    title_ = source.title_;
}

void Data::ResetState() {
    if (state_ >= DATA_STATE_FINISHED_MIN)
        state_ = DATA_STATE_IDLE;
}
