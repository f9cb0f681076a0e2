// What a call raised, for tests of units that fail by raising.
#pragma once

#include "runtime/errors.h"

namespace nudgit::test {

// The error number the action raised, or 0 when it returned.
template <typename Action>
ErrorNumber failure_of(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// The failure the action raised, with its cause; number 0 when it returned.
template <typename Action>
Failure raised_by(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{0};
}

}  // namespace nudgit::test
