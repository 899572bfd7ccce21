/*
 * Keeps a session's named objects in one owning list, searched from the front by id or by
 * upper-cased name. Adding can replace an object, so a pointer from a find method holds only until
 * its object is replaced or removed.
 */
#include "engine/core/table/session.h"

#include "platform/rtl/collation.h"

namespace vrd {

void TVRDSessionNamedObject::SetName(std::string_view name) { name_ = std::string(name.substr(0, 255)); }

TVRDBaseSession::~TVRDBaseSession() = default;

void TVRDBaseSession::AddNamedObject(std::unique_ptr<TVRDSessionNamedObject> object) {
    if (!object) return;
    const std::string key = object->ObjectId == -1 ? rtl::AnsiUpperCase(object->Name()) : std::string();
    for (auto it = namedObjects_.begin(); it != namedObjects_.end(); ++it) {
        // An id is matched alone: ids 7 and 8 may share a name, and FindNamedObject then answers
        // the one nearer the front. Without an id, the first object of that name goes, even one
        // that has an id.
        const bool same = object->ObjectId != -1 ? (*it)->ObjectId == object->ObjectId
                                                 : rtl::AnsiUpperCase((*it)->Name()) == key;
        if (same) {
            // Frees the old object and invalidates the iterator, so the loop must end here.
            namedObjects_.erase(it);
            break;
        }
    }
    namedObjects_.push_back(std::move(object));
}

TVRDSessionNamedObject* TVRDBaseSession::FindNamedObject(std::string_view name) const {
    const std::string key = rtl::AnsiUpperCase(name);
    for (const auto& object : namedObjects_) {
        if (rtl::AnsiUpperCase(object->Name()) == key) return object.get();
    }
    return nullptr;
}

TVRDSessionNamedObject* TVRDBaseSession::FindNamedObjectById(int32_t objectId) const {
    for (const auto& object : namedObjects_) {
        if (object->ObjectId == objectId) return object.get();
    }
    return nullptr;
}

void TVRDBaseSession::RemoveNamedObject(int32_t objectId) {
    for (auto it = namedObjects_.begin(); it != namedObjects_.end(); ++it) {
        // An id of -1 matches the first object without an id.
        if ((*it)->ObjectId == objectId) {
            namedObjects_.erase(it);
            return;
        }
    }
}

}  // namespace vrd
