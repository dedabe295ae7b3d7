// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldConfig.h>
#include <Mld/MldStatus.h>

#include <random>
#include <string>
#include <vector>

namespace Testing {

/// The three roots that between them hold all ten replicated types.
struct ReplicatedTrees {
  Zet::Ptr<Routing::Mld::IntfConfig> config = Routing::Mld::intfConfigFactory("config");
  Zet::Ptr<Routing::Mld::ClearConfigByVrf> clear = Routing::Mld::clearConfigByVrfFactory("clear");
  Zet::Ptr<Routing::Mld::ClearStatusByVrf> cleared =
      Routing::Mld::clearStatusByVrfFactory("cleared");

  std::vector<Zet::Ptr<Zet::Entity>> roots() const { return {config, clear, cleared}; }

  /// One line for each entity, from the types' own getters. Equal trees give equal texts.
  std::string text() const;

  /// Changes something among so few keys that two trees often change the same thing.
  void changeAtRandom(std::mt19937& random);

  /// Whether an access list is none that `changeAtRandom` sets.
  bool hasTornString() const;
};

Bexa::IntfId ethernet(unsigned number);
/// ff0e::number
Bexa::Ip6Addr address(unsigned number);

} // namespace Testing
