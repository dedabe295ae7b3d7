// SPDX-License-Identifier: Apache-2.0
#pragma once

// A type's table of attributes: a tuple of rows of different kinds, read at compile time in every
// file that includes the type. It is flat, since a recursive tuple instantiates a class for each
// row that it holds, each naming all the rows after it, and the model has tables of thirty rows.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Zet {

namespace RowsImpl {

template <std::size_t index, class R>
struct Leaf {
  R row;
};

template <class Indexes, class... R>
struct Leaves;
template <std::size_t... index, class... R>
struct Leaves<std::index_sequence<index...>, R...> : Leaf<index, R>... {
  constexpr explicit Leaves(R const&... row) : Leaf<index, R>{row}... {}
};

/// Found by deduction against the one base that has this index.
template <std::size_t index, class R>
constexpr R const& rowOf(Leaf<index, R> const& leaf) {
  return leaf.row;
}

} // namespace RowsImpl

template <class... R>
struct Rows : RowsImpl::Leaves<std::index_sequence_for<R...>, R...> {
  static constexpr std::size_t size = sizeof...(R);

  constexpr Rows(R const&... row) : Rows::Leaves(row...) {}
};
template <class... R>
Rows(R...) -> Rows<R...>;

template <std::size_t index, class... R>
constexpr auto const& rowAt(Rows<R...> const& rows) {
  return RowsImpl::rowOf<index>(rows);
}

template <class Table, std::size_t index>
using RowTypeAt = std::remove_cvref_t<decltype(rowAt<index>(std::declval<Table const&>()))>;

/// Calls `function` with all the rows of a table.
template <class Table>
constexpr decltype(auto) withRows(Table const& rows, auto const& function) {
  return [&]<std::size_t... i>(std::index_sequence<i...>) -> decltype(auto) {
    return function(rowAt<i>(rows)...);
  }(std::make_index_sequence<Table::size>());
}

/// Calls `function` with the rows at these positions, in their order.
template <auto indexes, class Table>
constexpr decltype(auto) withRowsAt(Table const& rows, auto const& function) {
  return [&]<std::size_t... i>(std::index_sequence<i...>) -> decltype(auto) {
    return function(rowAt<indexes[i]>(rows)...);
  }(std::make_index_sequence<indexes.size()>());
}

/// Calls `visit` with each row of a table in turn.
template <class Table>
constexpr void forEachRow(Table const& rows, auto const& visit) {
  withRows(rows, [&](auto const&... row) { (visit(row), ...); });
}

} // namespace Zet
