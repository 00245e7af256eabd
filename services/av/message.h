/*
 * Wraps engine events as objects that can be held and later replayed onto a message_handler
 * through one virtual call. A payload is taken by value, moved into const members and passed on by
 * dispatch, while accessors offer the same data to code that inspects a message without
 * dispatching it. Messages know nothing of one another, so the order a handler sees is decided by
 * whoever calls dispatch.
 */
#pragma once
// Engine events as reference-counted, immutable messages. Each carries a copy of its
// payload and calls exactly one operation of the handler it is dispatched to, on
// whatever thread the consumer chooses.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "av/message_handler.h"
#include "replay/reference_counting.h"

namespace av {

class message : public replay::reference_counting::base<message> {
public:
    // The strings and lists live in the derived classes, so deletion through a message pointer
    // must reach their destructors.
    virtual ~message() = default;
    // Being const, it can run again for a second handler with the same payload. References given
    // to the handler point into the message, so a handler that keeps the data beyond the message's
    // life must copy it.
    virtual void dispatch(message_handler& handler) const = 0;
};

using message_ptr = replay::reference_counting::strong_ptr<message>;

class engine_state_message : public message {
public:
    explicit engine_state_message(engine_state state) : state_(state) {}
    void dispatch(message_handler& handler) const override { handler.on_engine_state_changed(state_); }
    engine_state state() const { return state_; }

private:
    // The state can be -1, which has no enumerator, so a switch over it needs a default branch.
    const engine_state state_;
};

class engine_settings_message : public message {
public:
    // A temporary or moved argument reaches the member without a deep copy; a named one is copied
    // once, and later changes to it do not show in the message.
    explicit engine_settings_message(engine_settings settings) : settings_(std::move(settings)) {}
    void dispatch(message_handler& handler) const override { handler.on_engine_settings_changed(settings_); }
    const engine_settings& settings() const { return settings_; }

private:
    const engine_settings settings_;
};

class exclusions_message : public message {
public:
    // The av:: prefix is needed because the accessor exclusions() hides the type of the same name
    // inside this class.
    explicit exclusions_message(av::exclusions list) : exclusions_(std::move(list)) {}
    void dispatch(message_handler& handler) const override { handler.on_exclusions_changed(exclusions_); }
    const av::exclusions& exclusions() const { return exclusions_; }

private:
    const av::exclusions exclusions_;
};

class ap_state_message : public message {
public:
    explicit ap_state_message(bool on) : on_(on) {}
    void dispatch(message_handler& handler) const override { handler.on_ap_state_changed(on_); }
    bool on() const { return on_; }

private:
    const bool on_;
};

// Carries the same payload type as infection_found_message but reaches on_ap_infection_found. The
// infection struct has no field for its source, so only the message class tells the two apart.
class ap_infection_found_message : public message {
public:
    explicit ap_infection_found_message(av::infection found) : infection_(std::move(found)) {}
    void dispatch(message_handler& handler) const override { handler.on_ap_infection_found(infection_); }
    const av::infection& infection() const { return infection_; }

private:
    const av::infection infection_;
};

class object_scanned_message : public message {
public:
    object_scanned_message(std::wstring object, int32_t count) : object_(std::move(object)), count_(count) {}
    void dispatch(message_handler& handler) const override { handler.on_object_scanned(object_, count_); }
    const std::wstring& object() const { return object_; }
    int32_t count() const { return count_; }

private:
    const std::wstring object_;
    const int32_t count_;
};

class infection_found_message : public message {
public:
    explicit infection_found_message(av::infection found) : infection_(std::move(found)) {}
    void dispatch(message_handler& handler) const override { handler.on_infection_found(infection_); }
    const av::infection& infection() const { return infection_; }

private:
    const av::infection infection_;
};

// Groups four values so that a handler gets them in one call, as they were when the message was
// built.
class running_scan_message : public message {
public:
    running_scan_message(scan_settings settings, int32_t elapsed, int32_t objects, std::wstring last_object)
        : settings_(std::move(settings)), elapsed_(elapsed), objects_(objects),
          last_object_(std::move(last_object))
    {}
    void dispatch(message_handler& handler) const override
    {
        handler.on_running_scan(settings_, elapsed_, objects_, last_object_);
    }
    const scan_settings& settings() const { return settings_; }
    int32_t elapsed() const { return elapsed_; }
    int32_t objects() const { return objects_; }
    const std::wstring& last_object() const { return last_object_; }

private:
    const scan_settings settings_;
    const int32_t elapsed_;
    const int32_t objects_;
    const std::wstring last_object_;
};

// quarantine_list_or_add is one value for two cases, so the operation alone does not tell a
// handler whether the items are a listing or an addition.
class quarntine_changed_message : public message {
public:
    quarntine_changed_message(quarantine_operation operation, std::vector<quarantine_item> items)
        : operation_(operation), items_(std::move(items))
    {}
    void dispatch(message_handler& handler) const override
    {
        handler.on_quarantine_changed(operation_, items_);
    }
    quarantine_operation operation() const { return operation_; }
    const std::vector<quarantine_item>& items() const { return items_; }

private:
    const quarantine_operation operation_;
    const std::vector<quarantine_item> items_;
};

class update_state_message : public message {
public:
    explicit update_state_message(update_state state) : state_(state) {}
    void dispatch(message_handler& handler) const override { handler.on_update_state_changed(state_); }
    update_state state() const { return state_; }

private:
    const update_state state_;
};

class update_progress_message : public message {
public:
    // Both parameters have the same type, so swapping them compiles silently. A total of zero is
    // accepted, so a handler that computes a percentage must check for it first.
    update_progress_message(uint64_t done, uint64_t total) : done_(done), total_(total) {}
    void dispatch(message_handler& handler) const override { handler.on_update_progress(done_, total_); }
    uint64_t done() const { return done_; }
    uint64_t total() const { return total_; }

private:
    const uint64_t done_;
    const uint64_t total_;
};

class scheduled_settings_message : public message {
public:
    explicit scheduled_settings_message(schedule_settings settings) : settings_(std::move(settings)) {}
    void dispatch(message_handler& handler) const override
    {
        handler.on_schedule_settings_changed(settings_);
    }
    const schedule_settings& settings() const { return settings_; }

private:
    const schedule_settings settings_;
};

class write_to_log_message : public message {
public:
    explicit write_to_log_message(std::wstring text) : text_(std::move(text)) {}
    void dispatch(message_handler& handler) const override { handler.on_write_to_log(text_); }
    const std::wstring& text() const { return text_; }

private:
    const std::wstring text_;
};

// Has no payload: the type itself is the signal, and the implicit default constructor suffices.
class stop_watch_service_message : public message {
public:
    void dispatch(message_handler& handler) const override { handler.on_watch_service_stopped(); }
};

} // namespace av
