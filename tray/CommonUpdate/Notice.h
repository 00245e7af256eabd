#pragma once
// The update service's notices: one XML element per notice, named after its kind, with a
// "Task" child (Product, Path) and the kind's own children. Reference counted so that a
// notice read on the listener's thread can be handed to the GUI thread; a notice handed
// out is not changed any more.
#include <cstdint>
#include <string>

#include "CommonUpdate/Observer.h"
#include "replay/reference_counting.h"

namespace pugi {
class xml_node;
}

namespace CommonUpdate {

class Notice;
using notice_ptr = replay::reference_counting::strong_ptr<Notice>;

class Notice : public replay::reference_counting::base<Notice> {
public:
    virtual ~Notice() = default;
    // Calls the observer operation of the notice's kind with the task and the fields.
    virtual void dispatch(Observer& observer) const = 0;
    // The element name of the kind.
    virtual std::wstring tag() const = 0;
    // A new notice of the same kind with the same values.
    virtual notice_ptr clone() const = 0;
    // Appends the kind's own children to the element.
    virtual void write_fields(pugi::xml_node node) const = 0;
    // Reads them from the element; a missing child or a text that is no number gives 0.
    virtual void read_fields(pugi::xml_node node) = 0;

    const update_task& task() const { return task_; }
    void set_task(const update_task& task) { task_ = task; }

protected:
    Notice() = default;
    explicit Notice(const update_task& task) : task_(task) {}

    update_task task_;
};

class IdleNotice : public Notice {
public:
    IdleNotice() = default;
    explicit IdleNotice(const update_task& task) : Notice(task) {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;
};

class WorkingNotice : public Notice {
public:
    WorkingNotice() = default;
    explicit WorkingNotice(const update_task& task) : Notice(task) {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;
};

// "Downloaded" and "Total": the amount downloaded and the whole amount.
class ProgressNotice : public Notice {
public:
    ProgressNotice() = default;
    ProgressNotice(const update_task& task, uint64_t downloaded, uint64_t total)
        : Notice(task), downloaded_(downloaded), total_(total)
    {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;

    uint64_t downloaded() const { return downloaded_; }
    uint64_t total() const { return total_; }

private:
    uint64_t downloaded_ = 0;
    uint64_t total_ = 0;
};

// "Date" (an OLE date written with six significant digits) and "Version".
class CheckCompleteNotice : public Notice {
public:
    CheckCompleteNotice(const update_task& task, const ole_date& date, const std::wstring& version)
        : Notice(task), date_(date), version_(version)
    {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;

    const ole_date& date() const { return date_; }
    const std::wstring& version() const { return version_; }

private:
    ole_date date_;
    std::wstring version_;
};

// "LocalPath": where the downloaded package lies.
class DownloadCompleteNotice : public Notice {
public:
    DownloadCompleteNotice() = default;
    DownloadCompleteNotice(const update_task& task, const std::wstring& local_path)
        : Notice(task), local_path_(local_path)
    {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;

    const std::wstring& local_path() const { return local_path_; }

private:
    std::wstring local_path_;
};

// "Code": the service's error code.
class ErrorNotice : public Notice {
public:
    ErrorNotice() = default;
    ErrorNotice(const update_task& task, int code) : Notice(task), code_(code) {}
    void dispatch(Observer& observer) const override;
    std::wstring tag() const override;
    notice_ptr clone() const override;
    void write_fields(pugi::xml_node node) const override;
    void read_fields(pugi::xml_node node) override;

    int code() const { return code_; }

private:
    int code_ = 0;
};

} // namespace CommonUpdate
