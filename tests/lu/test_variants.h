// The four factorization variants as one type list for typed tests, and the
// switch that makes the variant-neutral entries choose one of them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lu/luint.h"
#include "runtime/param.h"

namespace ftest {

using AllVariants = ::testing::Types<luk::TraitsDNnz, luk::TraitsDDim, luk::TraitsQNnz, luk::TraitsQDim>;

struct VariantName {
  template <class Tr> static std::string GetName(int) {
    return std::string(Tr::extended ? "q" : "d") + (Tr::positions32 ? "_dim" : "_nnz");
  }
};

// New factors of the environment's problems get the variant of the traits
// (hidden parameters 1093 and 1133).
template <class Tr> void use_variant(Environment *env) {
  prm_set_int(env, PRM_EXTENDED_FACTOR, Tr::extended ? 1 : 0);
  prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, Tr::positions32 ? 0 : 1);
}

// Bitwise equality of two values of one type; an extended value is compared on
// its 10 significant bytes (the rest of its 16-byte slot is padding).
template <class V> bool same_bits(const V &a, const V &b) {
  return std::memcmp(&a, &b, sizeof(V) == 16 ? 10 : sizeof(V)) == 0;
}

// A variant whose positions are capped at Cap, low enough to overflow on
// ordinary bases (test only).
template <class Base, int Cap = 500> struct SmallCap : Base {
  static constexpr typename Base::Pos pos_max = Cap;
  static constexpr typename Base::Pos position_cap = Cap;
  static constexpr double size_bound = Cap;
  static constexpr double eta_limit_bound = Cap;
  static constexpr double grow_base_limit = Cap / 1.3;
};

}  // namespace ftest
