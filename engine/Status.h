#pragma once
#include <string>
#include <utility>

#include "engine/ResultCode.h"

// An operation's outcome as it travels back to whoever asked: the code hosts
// see, and for a user's eyes what failed ("in.wav: No such file or
// directory"), with the system's error number when the system refused.
struct Status {
    ResultCode code = ResultCode::Success;
    std::string detail; // empty: the code's text says it all
    int systemError = 0;

    Status() = default;
    // A code alone converts, so that a step that knows no more returns it.
    Status(ResultCode failure, std::string what = {}, int error = 0)
        : code(failure), detail(std::move(what)), systemError(error) {}

    bool Ok() const { return code == ResultCode::Success; }
};
