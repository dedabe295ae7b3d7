// SPDX-License-Identifier: Apache-2.0
#include <Gmp/Status.h>
#include <Mld/MldGlarnStatus.h>
#include <Zet/Dir.h>
#include <Zet/GenericValue.h>
#include <support/EventCounts.h>
#include <support/LogCapture.h>
#include <support/StatusRecords.h>
#include <support/TableDir.h>
#include <support/Wait.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <set>

namespace Routing::Mld::Glarn {
namespace {

using testing::ElementsAre;
using Testing::groupRecord;
using testing::HasSubstr;
using testing::IsEmpty;
using Testing::sourceRecord;
using testing::ThrowsMessage;
using Zet::unwrap;
using Zet::wrap;
using ZetGlarn::mount;
using Counts = Testing::EventCounts::Counts;

// Checks at compile time whether a control type offers cleanupAndDetach, so a test can assert that
// the const control lacks it.
template <class Control>
concept cleansUp = requires(Control control) { control->cleanupAndDetach(); };

// Records what a status announces about its group table and then runs a replaceable reaction,
// which lets a test throw, delete or release the entity from inside a notification.
class GroupListener : public Status::NotifieeConst {
public:
  explicit GroupListener(Zet::Ptr<Status> const& status) {
    // The reference must be weak: several tests drop the last strong pointer and then expect
    // notifier() to be null, which a strong reference here would prevent.
    isWeakReferenceIs(true);
    notifierIs(status);
    isRegisteredNotifieeIs(true);
  }

  std::vector<GroupKey> keys;
  int readyCalls = 0;
  // The default is an empty lambda because calling an empty std::function would throw
  // std::bad_function_call from onGroup.
  std::function<void()> reaction = [] {};

private:
  // The key is stored before the reaction runs, so a notification is recorded even when the
  // reaction throws or releases the entity. Sets and deletions both arrive here and look the same,
  // since just the key is passed.
  void onGroup(GroupKey const& key) override {
    keys.push_back(key);
    reaction();
  }
  void onGroupzetImmediate() override { ++readyCalls; }
};

class StatusEntity : public testing::Test {
protected:
  // Every call names the same group type and VRF, so a writer, reader and shadow made within one
  // test meet on the same tables.
  static Zet::Ptr<Status> mounted(ZetGlarn::ZetGlarnType mode) {
    return mount<Status>(mode, dynamicGroup, "blue");
  }

  bool exists(char const* path) const { return std::filesystem::exists(dir.path() / path); }

  // Declaration order matters. Members are destroyed in reverse, so the listener and the status go
  // before the event counter and the directory, and the listener can take the status in its
  // initializer.
  Testing::TableDir dir;
  Testing::EventCounts events;
  // This status comes from the factory and is not mounted, so it works without files in dir until
  // a test gives it a parent.
  Zet::Ptr<Status> status = statusFactory("blue");
  GroupListener listener{status};
  // The key of record 1. groupRecord(1, 2) has the same key and differs in its expiry time, so it
  // serves as a changed version of the same record.
  GroupKey const key = groupRecord(1).key();
};

TEST_F(StatusEntity, EverySetIsCountedAndAnnouncedButNewGroupIsNeither) {
  // Runs inside the notification and so proves that the new record can already be read when the
  // reactor is told of it.
  listener.reaction = [&] { EXPECT_EQ(status->group(key), groupRecord(1)); };
  status->groupIs(groupRecord(1));
  // Setting an equal record again is not suppressed: it adds one more groupIs and one more
  // groupNotify.
  status->groupIs(groupRecord(1));
  status->newGroup(groupRecord(1, 2));
  status->sourceIs(sourceRecord(1));

  EXPECT_EQ(status->group(key), groupRecord(1, 2));
  EXPECT_THAT(listener.keys, ElementsAre(key, key));
  // take() also resets the counters, so each later call in a test sees just what happened since
  // the previous one.
  EXPECT_EQ(events.take(),
            (Counts{{"groupIs", 2}, {"groupNotify", 2}, {"sourceIs", 1}, {"sourceNotify", 1}}));
}

TEST_F(StatusEntity, ADeletionReturnsTheRecordAndCountsTwiceThroughAnIterator) {
  // Deleting from an empty table returns a default Group and announces nothing, yet the two single
  // deletions still show up in the count. groupDelAll finds nothing to walk and adds none.
  EXPECT_EQ(status->groupDel(key), Group());
  EXPECT_EQ(status->groupDel(status->group().begin()), Group());
  status->groupDelAll();
  EXPECT_EQ(events.take(), (Counts{{"groupDel", 2}}));
  EXPECT_THAT(listener.keys, IsEmpty());

  // Enough records for the table to shrink under the walk.
  for (unsigned n = 0; n < 1002; ++n)
    status->newGroup(groupRecord(n));
  EXPECT_EQ(status->groupDel(key), groupRecord(1));
  EXPECT_EQ(events.take(), (Counts{{"groupDel", 1}, {"groupNotify", 1}}));
  // Deletion through an iterator counts groupDel twice but notifies once, unlike the deletion by
  // key above.
  EXPECT_EQ(status->groupDel(status->group().iterator(groupRecord(2).key())), groupRecord(2));
  EXPECT_EQ(events.take(), (Counts{{"groupDel", 2}, {"groupNotify", 1}}));

  status->groupDelAll();
  // Of the 1002 records, two are already gone. The remaining 1000 are each removed at the
  // iterator's rate of two counts and one notification, giving 2000 and 1000.
  EXPECT_EQ(events.take(), (Counts{{"groupDel", 2000}, {"groupNotify", 1000}}));
  EXPECT_TRUE(status->group().empty());
  // The notifications number 1 + 1 + 1000 = 1002, so 1002 distinct keys means that no record was
  // skipped or announced twice during the walk.
  EXPECT_EQ(std::set(listener.keys.begin(), listener.keys.end()).size(), 1002U);
}

TEST_F(StatusEntity, ADeletionReturnsItsOwnRecordWhenAReactorDeletesAnother) {
  status->newGroup(groupRecord(1));
  status->newGroup(groupRecord(2));
  // The inner deletion notifies too and so enters this reaction again. That second attempt finds
  // record 2 gone and announces nothing, which ends the recursion. The outer call must still
  // return record 1.
  listener.reaction = [&] { status->groupDel(groupRecord(2).key()); };
  EXPECT_EQ(status->groupDel(key), groupRecord(1));
}

TEST_F(StatusEntity, AReactorMayReleaseTheEntityInTheMiddleOfAWalk) {
  status->newGroup(groupRecord(1));
  status->newGroup(groupRecord(2));
  // Drops the sole strong pointer while groupDelAll is running on the entity. The walk has to keep
  // the entity alive until both records are announced, and let go of it afterwards.
  listener.reaction = [&] { status = nullptr; };
  status->groupDelAll();
  EXPECT_EQ(listener.keys.size(), 2U);
  EXPECT_FALSE(listener.notifier());
}

TEST_F(StatusEntity, DelAllRemovesEveryRecordThoughAReactorRaises) {
  Testing::LogCapture const log;
  for (unsigned n = 1; n <= 3; ++n)
    status->groupIs(groupRecord(n));
  // Installed after the three sets, so that just the deletions throw.
  listener.reaction = [] { throw std::runtime_error("refused"); };
  // The exception reaches the caller only after the walk has removed all the records; the first
  // throw does not cut it short.
  EXPECT_THROW(status->groupDelAll(), std::runtime_error);
  EXPECT_TRUE(status->group().empty());
  // Three sets and three deletions make six keys, because onGroup stores the key before the
  // reaction throws.
  EXPECT_EQ(listener.keys.size(), 6U);
}

TEST_F(StatusEntity, ARecordWrittenInPlaceIsPublishedByItsCommit) {
  auto const publisher = mounted(ZetGlarn::writer);
  auto const reader = mounted(ZetGlarn::reader);
  GroupListener const heard(publisher);

  // directWrite hands out a record to be filled in place. Readers do not find the key until
  // groupCommit publishes it, so the fields must be complete before the commit.
  Group* record = publisher->group().directWrite(key);
  record->creationTimeIs(1);
  record->expiryTimeIs(1);
  EXPECT_FALSE(reader->group().contains(key));
  publisher->groupCommit(record);
  EXPECT_EQ(reader->group(key), groupRecord(1));

  // directUpdate returns the record that already stands under the key, so the creation time is
  // kept and just the expiry time needs changing.
  record = publisher->group().directUpdate(key);
  record->expiryTimeIs(2);
  publisher->groupCommit(record);
  EXPECT_EQ(reader->group(key), groupRecord(1, 2));

  EXPECT_THAT(heard.keys, ElementsAre(key, key));
  EXPECT_EQ(events.take(), (Counts{{"groupIs", 2}, {"groupNotify", 2}}));
  // No record stands under a default key, so there is nothing to update and the attempt ends in a
  // RangeException.
  EXPECT_THROW(publisher->groupCommit(publisher->group().directUpdate({})), Zet::RangeException);
}

TEST_F(StatusEntity, ARefusedChangeIsCountedButNotAnnounced) {
  auto const publisher = mounted(ZetGlarn::writer);
  // newGroup is not counted, which leaves the counts below to the two refused calls alone.
  publisher->newGroup(groupRecord(1));
  auto const reader = mounted(ZetGlarn::reader);

  EXPECT_THROW(reader->groupIs(groupRecord(2)), Orvo::NoPermissionException);
  EXPECT_THROW(reader->groupDel(key), Orvo::NoPermissionException);
  // The calls are counted before permission is refused, and no notification follows because the
  // table did not change.
  EXPECT_EQ(events.take(), (Counts{{"groupIs", 1}, {"groupDel", 1}}));
}

TEST_F(StatusEntity, ADeletionIsAnnouncedEvenIfTheShrinkAfterItRunsOutOfMemory) {
  auto const writer = mounted(ZetGlarn::writer);
  // A shadow that is behind makes the queue grow in the middle of the shrink.
  auto const shadow = mounted(ZetGlarn::shadow);
  // The shadow must be registered as a reader before the table is filled; otherwise the writer
  // would have no reader to fall behind.
  ASSERT_TRUE(Testing::eventually([&] { return writer->group().writerCounters().readers == 1; }));
  constexpr unsigned count = 1500;
  for (unsigned n = 0; n < count; ++n)
    writer->newGroup(groupRecord(n));

  GroupListener const heard(writer);
  Testing::LogCapture const log;
  for (unsigned n = 0; n < count; ++n) {
    try {
      // Lives inside the try block, so unwinding destroys it before the handler runs and the retry
      // there has normal memory again.
      Testing::FailingMemory const memory;
      writer->groupDel(groupRecord(n).key());
    } catch (Orvo::MemoryResourceException const&) {
      // Works for either moment of failure. If the record was already removed and announced, this
      // deletion finds nothing and stays silent; if not, it removes and announces it now. Both
      // ways the key is heard once.
      writer->groupDel(groupRecord(n).key());
    }
  }
  // Confirms that memory really ran short, without which the count below would prove little.
  EXPECT_TRUE(log.contains("is short of memory"));
  EXPECT_EQ(heard.keys.size(), count);
}

TEST_F(StatusEntity, TheTablesFollowTheEntityThroughItsOneParent) {
  status->groupIs(groupRecord(1));
  EXPECT_EQ(status->groupControl()->glarnName(), "blue/group");
  EXPECT_EQ(status->groupControl()->maxSize(), 100U);
  EXPECT_EQ(status->groupControl()->classType(), "Routing::Mld::Glarn::Status");

  auto const parent = Zet::allocate<Zet::Dir>("top");
  // Taking a parent puts the tables under the parent's name and starts them empty: the record set
  // before is not carried over.
  status->parentIs(parent);
  EXPECT_EQ(status->sourceControl()->glarnName(), "top/blue/source");
  EXPECT_TRUE(status->group().empty());
  status->groupIs(groupRecord(1));

  // Losing the parent is final. The tables become empty and refuse writes, and a later parent is
  // rejected as a second initialization.
  status->parentIs(nullptr);
  EXPECT_FALSE(status->group().contains(key));
  EXPECT_THROW(status->groupIs(groupRecord(1)), Orvo::NoPermissionException);
  EXPECT_THAT([&] { status->parentIs(parent); },
              ThrowsMessage<Orvo::InvalidInitializeException>("Entity blue already initialized"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(StatusEntity, AnAsynchronousShadowAnnouncesOnlyItsReadinessForTheFirstCopy) {
  auto const publisher = mounted(ZetGlarn::writer);
  publisher->groupIs(groupRecord(1));

  // Builds by hand what mount does, because the shadow has to be asynchronous. The parent carries
  // the path base of the dynamic groups, so the entity named blue lands on the publisher's table.
  auto const parent = Zet::allocate<Zet::Dir>(Status::mountPathBase(dynamicGroup));
  status->parentIs(parent);
  status->groupControl()->init(
      {.mode = ::Glarn::GlarnType::shadow, .localMem = false, .asynchronous = true});
  // Record 1 was published before the shadow attached and arrives with the first copy. That copy
  // is reported by one ready call and not key by key, so keys later holds just record 2.
  ASSERT_TRUE(Testing::eventually([&] { return listener.readyCalls > 0; }));
  EXPECT_EQ(status->group(key), groupRecord(1));

  publisher->groupIs(groupRecord(2));
  ASSERT_TRUE(Testing::eventually([&] { return !listener.keys.empty(); }));
  EXPECT_THAT(listener.keys, ElementsAre(groupRecord(2).key()));
  EXPECT_EQ(listener.readyCalls, 1);
}

TEST_F(StatusEntity, AShadowsReactorMayReleaseTheEntity) {
  auto const publisher = mounted(ZetGlarn::writer);
  auto shadow = mounted(ZetGlarn::shadow);
  GroupListener heard(shadow);
  heard.reaction = [&] { shadow = nullptr; };
  publisher->groupIs(groupRecord(1));
  publisher->groupIs(groupRecord(2));

  ASSERT_TRUE(Testing::eventually([&] { return !shadow; }));
  // The second group may already be waiting when the reaction releases the shadow, but nothing
  // more is delivered after that.
  EXPECT_EQ(heard.keys.size(), 1U);
}

TEST_F(StatusEntity, AReactorMayReleaseAShadowThatIsLosingItsParent) {
  auto const publisher = mounted(ZetGlarn::writer);
  publisher->groupIs(groupRecord(1));
  publisher->sourceIs(sourceRecord(1));
  auto shadow = mounted(ZetGlarn::shadow);
  GroupListener heard(shadow);
  heard.reaction = [&] { shadow = nullptr; };
  // Discards the counts from the setup, so that the next take() covers just the loss of the
  // parent.
  events.take();

  shadow->parentIs(nullptr);
  // Each table announces the record it loses, even though the group reaction drops the last
  // pointer on the way. The entity therefore has to outlive that release until parentIs is done
  // with both tables.
  EXPECT_EQ(events.take(), (Counts{{"groupNotify", 1}, {"sourceNotify", 1}}));
  EXPECT_FALSE(heard.notifier());
}

TEST_F(StatusEntity, AMountPutsEachTableUnderTheMountPath) {
  auto const groups = mount<Status>(ZetGlarn::writer, staticGroup, "blue");
  auto const queriers = mount<QuerierStatus>(ZetGlarn::writer, L3::VrfName("blue"));

  EXPECT_EQ(groups->vrfName(), "blue");
  EXPECT_EQ(groups->fullName(), "routing6/mld/staticGroup/blue");
  EXPECT_EQ(groups->groupControl()->maxSize(), 256'000U);
  EXPECT_EQ(groups->sourceControl()->maxSize(), 2'048'000U);
  EXPECT_EQ(queriers->packetStatisticsRecordControl()->maxSize(), 16U);
  EXPECT_TRUE(groups->groupControl()->validateFiles());
  EXPECT_TRUE(exists("routing6/mld/staticGroup/blue/group/slots"));
  EXPECT_TRUE(exists("routing6/mld/staticGroup/blue/source/slots"));
  EXPECT_TRUE(exists("routing6/mld/querier/blue/querierStatisticsRecord/slots"));
  EXPECT_TRUE(exists("routing6/mld/querier/blue/packetStatisticsRecord/slots"));
}

TEST_F(StatusEntity, AConstEntityReadsTheStateOfItsTablesButCannotChangeThem) {
  auto const writer = mounted(ZetGlarn::writer);
  writer->groupIs(groupRecord(1));
  auto const held = mounted(ZetGlarn::reader);
  Status const& reader = *held;
  EXPECT_EQ(reader.groupControl()->mountStatus(), 1);
  EXPECT_EQ(reader.groupControl()->members(), 1);
  EXPECT_EQ(reader.sourceControl()->glarnName(), "routing6/mld/dynamicGroup/blue/source");
  // Constness of the entity carries over to its controls: the const control can be queried but has
  // no cleanupAndDetach.
  static_assert(!cleansUp<ZetGlarn::CollectionControlConst>);
  static_assert(cleansUp<ZetGlarn::CollectionControl>);
}

TEST_F(StatusEntity, TheGroupManagementTableIsMountedTheSameWay) {
  Gmp::Glarn::Membership const membership(
      {Bexa::IpGenAddr("10.0.0.1"), Bexa::IpGenAddr("232.0.0.1"), Testing::intfId(1)});
  auto const publisher = mount<Gmp::Glarn::Status>(ZetGlarn::writer, "blue");
  publisher->membershipIs(membership);
  // The temporary reader lives until the end of the full expression, so the table is still mounted
  // while the records are compared.
  EXPECT_EQ(mount<Gmp::Glarn::Status>(ZetGlarn::reader, "blue")->membership(membership.key()),
            membership);
}

TEST_F(StatusEntity, AMountRefusesAVrfNameThatCouldLeadElsewhere) {
  using namespace std::string_literals;
  // The first element spells out std::pair to fix the type for the others. The s suffix on the
  // name with an embedded zero keeps its full length; a plain literal would end at the zero. The
  // second member is the quoted, escaped form that the message must contain.
  for (auto const& [name, quoted] : {std::pair{""s, R"("")"},
                                     {".", R"(".")"},
                                     {"..", R"("..")"},
                                     {"a/b", R"("a/b")"},
                                     {"../staticGroup/blue", R"("../staticGroup/blue")"},
                                     {"a\0b"s, R"("a\x00b")"},
                                     {"a\nb", R"("a\nb")"},
                                     {"\x1f", R"("\x1f")"},
                                     {"a\x7f", R"("a\x7f")"}}) {
    L3::VrfName const vrfName(name);
    // mountPath joins the name on unchecked, and VrfName accepts it as well; the refusal comes
    // from mount, for writers and readers alike.
    EXPECT_EQ(QuerierStatus::mountPath(vrfName), "routing6/mld/querier/" + name);
    for (auto const mode : {ZetGlarn::writer, ZetGlarn::reader})
      EXPECT_THAT([&] { mount<Status>(mode, dynamicGroup, vrfName); },
                  ThrowsMessage<Orvo::InvalidInitializeException>(HasSubstr(quoted)));
  }
  // The name is refused before any directory is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(StatusEntity, AMountRefusesAGroupTypeWithoutAName) {
  EXPECT_THAT([] { mount<Status>(ZetGlarn::writer, GroupType(7), "blue"); },
              ThrowsMessage<Orvo::InvalidInitializeException>(HasSubstr("no group type 7")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(StatusEntity, AFailedMountLeavesNothingOfItsOwnAndLosesNothingOfAnothers) {
  Testing::LogCapture const log;
  char const* const groupSlots = "routing6/mld/dynamicGroup/blue/group/slots";
  auto const source = dir.path() / "routing6/mld/dynamicGroup/blue/source";
  // Lets the group table mount and the source table fail, by planting a dangling symbolic link
  // where the source directory belongs. The link is removed at the end so that a later mount can
  // succeed.
  auto const failToMountTheSecondTable = [&] {
    std::filesystem::remove_all(source);
    std::filesystem::create_directories(source.parent_path());
    std::filesystem::create_symlink("nowhere", source);
    EXPECT_THROW(mounted(ZetGlarn::writer), Orvo::Exception);
    std::filesystem::remove(source);
  };

  failToMountTheSecondTable();
  // The group table was created by the failed mount itself, so it has to be gone again.
  EXPECT_FALSE(exists(groupSlots));

  // The temporary writer is released at the end of this statement, but its table files stay. The
  // next failed mount finds a group table it did not create and must leave it, with its record, in
  // place.
  mounted(ZetGlarn::writer)->groupIs(groupRecord(1));
  failToMountTheSecondTable();
  auto const publisher = mounted(ZetGlarn::writer);
  EXPECT_EQ(publisher->group(key), groupRecord(1));

  // A second writer is refused while the first holds the tables, and its failure must not disturb
  // them: the publisher can still write and a reader can still mount.
  EXPECT_THROW(mounted(ZetGlarn::writer), Orvo::Exception);
  publisher->sourceIs(sourceRecord(1));
  EXPECT_EQ(mounted(ZetGlarn::reader)->source().size(), 1U);
}

TEST_F(StatusEntity, ReflectionChangesAndReadsATableAsTheNamedMembersDo) {
  Zet::Generic const generic = wrap(status);
  for (unsigned n = 1; n <= 20; ++n)
    generic->set("group", {wrap(groupRecord(n))});
  EXPECT_EQ(generic->count("group"), 20U);
  EXPECT_EQ(generic->version("group"), 0U);
  EXPECT_TRUE(generic->contains("group", wrap(key)));
  EXPECT_EQ(unwrap<Group>(generic->get("group", wrap(key))), groupRecord(1));
  EXPECT_EQ(unwrap<Group>(generic->iterator("group", wrap(key)).value()), groupRecord(1));

  EXPECT_EQ(unwrap<Group>(generic->del("group", wrap(key))), groupRecord(1));
  // Twenty sets and one deletion give 21 notifications. One groupDel shows that reflection deletes
  // by key, not through an iterator, which would count two.
  EXPECT_EQ(events.take(), (Counts{{"groupIs", 20}, {"groupDel", 1}, {"groupNotify", 21}}));
  EXPECT_FALSE(generic->contains("group", wrap(key)));
  EXPECT_EQ(unwrap<Group>(generic->get("group", wrap(key))), Group());
  // Key 1 was just deleted and 21 to 23 were never set; for such keys the iterator converts to
  // false.
  for (unsigned n : {1, 21, 22, 23})
    EXPECT_FALSE(generic->iterator("group", wrap(groupRecord(n).key())));

  // Walks both iterators in step, so the order must agree as well as the contents, and both must
  // end together.
  auto position = generic->iterator("group");
  for (Group const& group : status->group()) {
    ASSERT_EQ(unwrap<GroupKey>(position.key()), group.key());
    ++position;
  }
  EXPECT_FALSE(position);
}

TEST_F(StatusEntity, AReflectionIteratorYieldsTheRecordThatStandsUnderItsKeyNow) {
  // The two records must share a key and the table must start empty, so that the first position is
  // the record under test. Both iterators are taken before the overwrite and must yield the second
  // record, which shows that value() reads the table when called.
  auto const expectCurrent = [](auto const& entity, char const* attribute, auto const& first,
                                auto const& second) {
    using Record = std::decay_t<decltype(first)>;
    Zet::Generic const generic = wrap(entity);
    generic->set(attribute, {wrap(first)});
    auto const position = generic->iterator(attribute);
    auto const atKey = generic->iterator(attribute, wrap(first.key()));
    generic->set(attribute, {wrap(second)});
    EXPECT_EQ(unwrap<Record>(position.value()), second) << attribute;
    EXPECT_EQ(unwrap<Record>(atKey.value()), second) << attribute;
  };
  expectCurrent(status, "group", groupRecord(1), groupRecord(1, 2));
  expectCurrent(status, "source", sourceRecord(1), sourceRecord(1, 2));
  auto const queriers = querierStatusFactory("blue");
  expectCurrent(queriers, "querierStatisticsRecord", Testing::querierRecord(1),
                Testing::querierRecord(1, 2));
  expectCurrent(queriers, "packetStatisticsRecord", Testing::packetRecord(1),
                Testing::packetRecord(1, 2));
  Gmp::Glarn::Membership membership(
      {Bexa::IpGenAddr("10.0.0.1"), Bexa::IpGenAddr("232.0.0.1"), Testing::intfId(1)});
  Gmp::Glarn::Membership excluded = membership;
  // The copies differ just in filter mode and so stay under one key, as expectCurrent needs.
  excluded.filterModeIs(Gmp::Glarn::FilterMode::exclude);
  membership.filterModeIs(Gmp::Glarn::FilterMode::include);
  expectCurrent(Gmp::Glarn::statusFactory("blue"), "membership", membership, excluded);
}

TEST_F(StatusEntity, ReflectionReachesTheConstantsAndTheFunctions) {
  using ZetGlarn::CollectionInfo;
  Zet::Generic const name = wrap(Zet::Name("red"));
  Zet::Generic const vrfName = wrap(L3::VrfName("red"));
  Zet::Generic const groups = Zet::typeNode("Routing::Mld::Glarn::Status").construct({name});
  // Members are addressed by number here: 258 yields the entity's name and 262 the size limit of
  // the group table, a constant that can be read but not set.
  EXPECT_EQ(unwrap<Zet::Name>(groups->get(258)), "red");
  EXPECT_EQ(unwrap<std::uint64_t>(groups->get(262)), 256'000U);
  EXPECT_THROW(groups->set(262, {wrap(std::uint64_t{1})}), Zet::OpNotSupportedException);
  EXPECT_EQ(unwrap<ZetGlarn::CollectionControl>(groups->call(267))->glarnName(), "red/source");
  EXPECT_EQ(unwrap<Zet::String>(groups->call(269, {wrap(staticGroup), vrfName})),
            "routing6/mld/staticGroup/red");

  auto info = unwrap<ZetGlarn::MountInfo>(groups->call(270, {wrap(ZetGlarn::shadow)}));
  EXPECT_EQ(info.type(), ZetGlarn::shadow);
  // Replaces the entry with the same name instead of adding one: group drops to 7, while source
  // keeps its limit and its place.
  info.collectionInfoIs({"group", 7});
  EXPECT_THAT(info.collectionInfo(),
              ElementsAre(CollectionInfo{"group", 7}, CollectionInfo{"source", 2'048'000}));

  auto const parent = Zet::allocate<Zet::Dir>("top");
  Zet::Generic const queriers = wrap(parent->entityIs("Routing::Mld::Glarn::QuerierStatus", "red"));
  EXPECT_EQ(unwrap<ZetGlarn::CollectionControl>(queriers->call(263))->glarnName(),
            "top/red/packetStatisticsRecord");
  EXPECT_THAT(
      unwrap<ZetGlarn::MountInfo>(queriers->call(265, {wrap(ZetGlarn::reader)})).collectionInfo(),
      ElementsAre(CollectionInfo{"querierStatisticsRecord", 16},
                  CollectionInfo{"packetStatisticsRecord", 16}));
}

TEST_F(StatusEntity, TheHolderKeepsAStatusAliveUntilItsEntryGoes) {
  auto const holder = statusByGroupTypeFactory();
  // A null status is never stored: without an entry it adds none, and further down it removes the
  // one that exists.
  holder->statusIs(staticGroup, nullptr);
  EXPECT_TRUE(holder->status().empty());
  // Moves the fixture's strong pointer into the holder, leaving the holder as sole owner. The weak
  // listener then shows whether the status is still alive.
  holder->statusIs(staticGroup, std::exchange(status, nullptr));
  EXPECT_EQ(unwrap<Zet::Ptr<Status>>(wrap(holder)->get(130, wrap(staticGroup))),
            listener.notifier());
  EXPECT_FALSE(holder->statusDel(dynamicGroup));
  EXPECT_TRUE(listener.notifier());

  holder->statusIs(staticGroup, nullptr);
  EXPECT_FALSE(listener.notifier());
}

TEST(StatusTypes, TheNineRegisterBetweenTheStatusAndTheQuerierUnit) {
  std::vector<std::string_view> names;
  for (Zet::ZetType const* type : Zet::typeNodes())
    names.push_back(type->name);
  auto const first = std::ranges::find(names, "Routing::Mld::Glarn::Status");
  // Guards the span of ten below. A missing name would make first equal to end, a distance of 0,
  // and stop the test here.
  ASSERT_GE(names.end() - first, 10);
  EXPECT_THAT(std::span(first, 10),
              ElementsAre("Routing::Mld::Glarn::Status",
                          "Routing::Mld::Glarn::PacketStatisticsRecord",
                          "Routing::Mld::Glarn::Source", "Routing::Mld::Glarn::GroupKey",
                          "Routing::Mld::Glarn::Group", "Routing::Mld::Glarn::SourceKey",
                          "Routing::Mld::Glarn::QuerierStatisticsRecord",
                          "Routing::Mld::Glarn::StatusByGroupType",
                          "Routing::Mld::Glarn::QuerierStatus", "Routing::Mld::MldVersion"));
  // Also fails if the name is not registered at all, since find would then return end, which is
  // not before first.
  EXPECT_LT(std::ranges::find(names, "Routing::Mld::IntfStatusByVrf"), first);
}

} // namespace
} // namespace Routing::Mld::Glarn
