#pragma once
// TVRDBaseSession: one database connection of a dataset-layer session, as
// the storage framework sees it. A database storage gives it a session id;
// it carries the transaction flag and a list of named objects, among them
// the per-session sequence values of auto-increment fields.
//
// Ownership: a session belongs to whoever made it (the dataset layer's
// session). A database storage only keeps a pointer to each attached session
// and never frees one; the maker detaches it (RemoveSession) before freeing it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vrd {

class TVRDSessionNamedObject {
public:
    TVRDSessionNamedObject() = default;
    virtual ~TVRDSessionNamedObject() = default;
    TVRDSessionNamedObject(const TVRDSessionNamedObject&) = delete;
    TVRDSessionNamedObject& operator=(const TVRDSessionNamedObject&) = delete;

    int32_t ObjectId = -1;
    const std::string& Name() const { return name_; }
    // Cut to 255 characters, as every engine name is.
    void SetName(std::string_view name);

private:
    std::string name_;
};

// The last value a session drew from an auto-increment field; its object id
// is the field definition's.
class TVRDSessionNamedObjectSequenceValue : public TVRDSessionNamedObject {
public:
    explicit TVRDSessionNamedObjectSequenceValue(int32_t objectId) { ObjectId = objectId; }
    TVRDSessionNamedObjectSequenceValue(int32_t objectId, int64_t value) : Value(value) { ObjectId = objectId; }

    int64_t Value = 0;
};

class TVRDBaseSession {
public:
    TVRDBaseSession() = default;
    virtual ~TVRDBaseSession();
    TVRDBaseSession(const TVRDBaseSession&) = delete;
    TVRDBaseSession& operator=(const TVRDBaseSession&) = delete;

    // Connection and database operations of the dataset layer's session.
    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual bool GetRepairMode() = 0;
    virtual void SetRepairMode(bool repairMode) = 0;
    virtual void CreateDatabase() = 0;
    virtual void GetTableNames(std::vector<std::string>& names) = 0;
    virtual bool TableExists(std::string_view tableName) = 0;

    // The object kept under the same id (or, for an object without id, under
    // the same name) is freed first: at most one object per id is kept.
    virtual void AddNamedObject(std::unique_ptr<TVRDSessionNamedObject> object);
    // Names compare upper-cased.
    virtual TVRDSessionNamedObject* FindNamedObject(std::string_view name) const;
    virtual TVRDSessionNamedObject* FindNamedObjectById(int32_t objectId) const;
    virtual void RemoveNamedObject(int32_t objectId);

    // Transactions: the dataset layer's session calls its database
    // storage's Commit and Rollback with its session id.
    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    virtual void Flush() = 0;

    int32_t GetNamedObjectCount() const { return static_cast<int32_t>(namedObjects_.size()); }

    // -1 until a database storage gives one.
    int32_t SessionId = -1;
    bool InTransaction = false;
    // Taken from the database component when the session connects; a
    // multi-user session must draw a sequence value before reading it.
    bool MultiUser = false;
    // Input of the disk engine's attach: open the database exclusively.
    bool Exclusive = false;
    // Output of the disk engine's attach: the file needs repair.
    bool NeedsRepair = false;

private:
    std::vector<std::unique_ptr<TVRDSessionNamedObject>> namedObjects_;
};

}  // namespace vrd
