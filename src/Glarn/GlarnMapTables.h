// SPDX-License-Identifier: Apache-2.0
#pragma once

// The table objects behind a map. Only the source that instantiates a map includes this, so that
// a host of the map compiles none of them: its header declares the instantiation `extern`.

#include <Glarn/GlarnBaseDummy.h>
#include <Glarn/GlarnMap.h>
#include <Glarn/GlarnReader.h>
#include <Glarn/GlarnShadow.h>
#include <Glarn/GlarnWriter.h>

#include <memory>
#include <utility>

namespace Glarn {

template <class K, class V>
auto GlarnMap<K, V>::makePlaceholder(TablePtr detached) -> TablePtr {
  return make<GlarnBaseDummy<K, V>>(nullptr, name(), std::move(detached));
}

template <class K, class V>
auto GlarnMap<K, V>::makeWriter(MapDescriptor const& md) -> TablePtr {
  return make<GlarnWriter<K, V>>(nullptr, name(), md, classType());
}

template <class K, class V>
auto GlarnMap<K, V>::makeTemporary() -> TablePtr {
  return make<GlarnTemporary<K, V>>(nullptr, name());
}

template <class K, class V>
auto GlarnMap<K, V>::makeReader() -> TablePtr {
  return make<GlarnReader<K, V>>(nullptr, name());
}

template <class K, class V>
auto GlarnMap<K, V>::makeShadow(ShadowOptions options) -> TablePtr {
  return make<GlarnShadow<K, V>>(live_, name(), *this, *live_, options);
}

} // namespace Glarn
