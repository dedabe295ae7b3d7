// SPDX-License-Identifier: Apache-2.0
#pragma once

// Records: the keys and values of tables. A record is plain data, stored as its bytes, so its
// layout is part of a file format: fields follow each other at four-byte alignment, without gaps.
//
// A record lists its attributes once, in a table named `attributes`: `Zet::Key` for what it is
// constructed from, `Field` for what can be set and `Zet::Derived` for what is computed. Its
// equality, its text form, its parser and its reflection all come from that table.

#include <Orvo/Format.h>
#include <Zet/Attributes.h>
#include <Zet/Text.h>
#include <Zet/TypeName.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ZetGlarn {

/// A double that needs only four-byte alignment.
class PackedDouble {
public:
  constexpr PackedDouble(double value = 0) : words_(std::bit_cast<decltype(words_)>(value)) {}
  constexpr operator double() const { return std::bit_cast<double>(words_); }

private:
  std::array<std::uint32_t, 2> words_;
};

/// The row of a stored attribute that can be set.
template <class Record, class Stored>
struct Field : Zet::ReadOnly<Stored Record::*> {
  using ValueType = std::conditional_t<std::is_same_v<Stored, PackedDouble>, double, Stored>;

  constexpr Field(char const* name, Zet::AttributeId id, Stored Record::* field)
      : Zet::ReadOnly<Stored Record::*>{{name, id, Zet::AttributeFlags::value}, field} {}

  ValueType get(Record const& record) const { return record.*this->getter; }
  void set(Record& record, ValueType const& value) const { record.*this->getter = value; }
};

template <class Row>
concept StoredRow = std::is_member_object_pointer_v<decltype(Row::getter)>;

/// Where a record's stored rows stand in its table.
template <class Record>
inline constexpr auto storedIndexes =
    Zet::withRows(Record::attributes, []<class... R>(R const&...) {
      return Zet::indexesWhere<(std::size_t{StoredRow<R>} + ... + 0)>(
          std::array<bool, sizeof...(R)>{StoredRow<R>...});
    });

/// What every record gets from its table. It adds no bytes.
///
/// The text form lists the stored attributes in order, as in
/// `Value('Some::Record', ** {'key': ethernet1, 'count': 7})`. The parser accepts nothing else.
template <class Self>
class RecordBase {
public:
  using TextIterator = Zet::String::IteratorConst;

  /// Doubles compare as numbers: -0.0 equals 0.0, and a record with a NaN equals none.
  friend bool operator==(Self const& a, Self const& b) { return values(a) == values(b); }
  /// Whether this is the default record, which stands for "none".
  bool operator!() const { return self() == Self(); }

  Zet::String stringValue() const {
    Zet::String text;
    forEachStored([&](auto const& row, std::string_view lead) {
      using Zet::valueToStrep;
      text += lead;
      text += valueToStrep(row.get(self()));
    });
    return text += closing;
  }

  friend Zet::String valueToStrep(Self const& record) { return record.stringValue(); }

  /// The bytes of the stored fields. A record of any other size has a gap, which `Table` refuses.
  static constexpr std::size_t storedBytes() {
    return withStored([](auto const&... row) {
      return (std::size_t{0} + ... + sizeof(std::declval<Self const&>().*row.getter));
    });
  }
  friend Self sequenceToValue(TextIterator& at, TextIterator const& end, Self*) {
    return Self(at, end);
  }

protected:
  /// The stored attributes as a tuple of references.
  static auto values(Self const& record) {
    return withStored([&](auto const&... row) { return std::tie(record.*row.getter...); });
  }

  /// Reads the text form into this record, and leaves `at` just after it.
  void parse(TextIterator& at, TextIterator const& end) {
    forEachStored([&]<class Row>(Row const& row, std::string_view lead) {
      Zet::needString(at, end, lead);
      static_cast<Self&>(*this).*row.getter =
          Zet::deserializeAttr<typename Row::ValueType>(at, end, row.name);
    });
    Zet::needString(at, end, closing);
  }

private:
  static constexpr std::string_view closing = "})";

  Self const& self() const { return static_cast<Self const&>(*this); }

  static constexpr decltype(auto) withStored(auto const& function) {
    return Zet::withRowsAt<storedIndexes<Self>>(Self::attributes, function);
  }

  /// Calls `visit` with each stored row and the text that comes before its value.
  static void forEachStored(auto const& visit) {
    std::string before = fmt::format("Value('{}', ** {{", Zet::typeName<Self>);
    auto const visitRow = [&](auto const& row) {
      visit(row, fmt::format("{}'{}': ", std::exchange(before, ", "), row.name));
    };
    withStored([&](auto const&... row) { (visitRow(row), ...); });
  }
};

} // namespace ZetGlarn
