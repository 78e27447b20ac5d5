#pragma once

// The shared libraries only some commands need: mbedTLS's cryptography (the
// signed and encrypted containers) and libpng and giflib (`icon`). A Linux
// build linked dynamically is not linked against them: on_demand.cpp defines
// the functions the program calls, as the libraries' headers declare them,
// and each opens its library at its first call (os::library_function) and
// goes on into it. A run that needs none of them, as most do, spares the
// dynamic loader their hundreds of symbols at start-up; the package depends
// on them all the same. Static and Windows builds link the libraries into
// the program and leave this module out.

#include <exception>
#include <utility>

#include "error.h"

namespace quorvix::on_demand {

// What the first call into a library that cannot be opened throws (a
// library missing from the system, or one without the function): there is
// no answer the caller could go on with, so the entry point reports it.
class Unavailable : public std::exception {
  public:
    explicit Unavailable(Error error) : error_(std::move(error)) {}
    [[nodiscard]] const char* what() const noexcept override {
        return "a shared library cannot be loaded";
    }
    [[nodiscard]] const Error& error() const { return error_; }

  private:
    Error error_;
};

}  // namespace quorvix::on_demand
