#pragma once

namespace corvinax {

// One visitor of a std::variant made of a lambda per alternative.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

}  // namespace corvinax
