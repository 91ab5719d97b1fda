#pragma once

// Root of every framework object: systems, blocks and buffers are deleted
// through this type.
class SObjectBase {
  public:
    virtual ~SObjectBase() = default;
};
