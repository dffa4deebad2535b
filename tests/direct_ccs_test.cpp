// SPDX-License-Identifier: MIT
// The table-driven scheme: its event state machine, and the encode and decode contracts on
// one-byte and two-byte sets.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// The 14-bit test table lives beside the real modules only for these tests.
const bool path_set =
    setenv("QELICONV_PATH", QEL_MODULE_DIR ":" QEL_BUILD_DIR "/test-modules", 1) == 0;

// Loads the module with dlopen and calls its handler directly on a hand-made lm, so what one event
// leaves in lm is what the next one sees.
struct direct_module : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(path_set);
    handle = dlopen(QEL_MODULE_DIR "/_direct_ccs.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    record = static_cast<const module_record*>(dlsym(handle, "iconv_module"));
    ASSERT_NE(record, nullptr);
    lm.record = record;
  }
  void TearDown() override {
    // A test stopped by a failed ASSERT can leave its table loaded. The handler's code lives in
    // the library, so this has to come before dlclose. If SetUp failed, table_module is still null
    // and the unset record is not followed.
    if (lm.table_module) record->on_event(&lm, MODULE_EVENT_UNLOAD_DEPS, nullptr);
    qel_iconv_release_modules();  // modules stay loaded after the last close
    EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
    if (handle) dlclose(handle);
  }
  int event(int e) { return record->on_event(&lm, e, nullptr); }

  void* handle = nullptr;
  const module_record* record = nullptr;
  loaded_module lm{};
};

TEST_F(direct_module, record) {
  EXPECT_EQ(record->kind, MODULE_KIND_CES);
  // No fixed needs: the table is chosen by lm.name when the load event comes, hence a handler of
  // its own.
  EXPECT_EQ(record->needs, nullptr);
  EXPECT_NE(record->on_event, &qel_iconv_mod_noevent);
  auto* ops = static_cast<const scheme_ops*>(record->body);
  EXPECT_EQ(ops->close, &qel_iconv_ces_zero);
  EXPECT_EQ(ops->reset, &qel_iconv_ces_no_func);
  EXPECT_EQ(ops->extra, nullptr);
}

TEST_F(direct_module, events_follow_the_two_states) {
  // lm starts zeroed, so its name is still null here.
  EXPECT_EQ(event(3), EINVAL) << "no name";
  lm.name = "iso-8859-1";
  EXPECT_EQ(event(0), EINVAL);
  EXPECT_EQ(event(5), EINVAL);
  // Events 1 and 2 are accepted but load nothing, as the refused unload (event 4) after them
  // shows.
  EXPECT_EQ(event(1), 0);
  EXPECT_EQ(event(2), 0);
  EXPECT_EQ(event(4), EINVAL) << "no table yet";
  ASSERT_EQ(event(3), 0);
  loaded_module* table = lm.table_module;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(static_cast<const charset_table*>(table->record->body)->code_bits, 8);
  // A second load must not replace the pointer, or the first table could no longer be unloaded
  // through lm.
  EXPECT_EQ(event(3), EINVAL) << "second load";
  EXPECT_EQ(lm.table_module, table) << "first table stays";
  EXPECT_EQ(event(4), 0);
  EXPECT_EQ(lm.table_module, nullptr);
  EXPECT_EQ(event(4), EINVAL);
}

TEST_F(direct_module, load_error_is_passed_on_unchanged) {
  lm.name = "no-such-set";
  EXPECT_EQ(event(3), ENOENT);
  EXPECT_EQ(lm.table_module, nullptr);
  // A name with path parts gets EINVAL, which keeps it apart from a plain name that has no module,
  // ENOENT.
  lm.name = "../iso-8859-1";
  EXPECT_EQ(event(3), EINVAL);
}

TEST_F(direct_module, unload_failure_still_leaves_no_table) {
  lm.name = "iso-8859-1";
  ASSERT_EQ(event(3), 0);
  // Kept because lm is about to lose its only pointer to the real table; TearDown will see null
  // there, so the test unloads it itself at the end.
  loaded_module* table = lm.table_module;
  loaded_module stranger{};  // not the host's: its unload fails
  lm.table_module = &stranger;
  EXPECT_EQ(event(4), EINVAL) << "the host's error, unchanged";
  EXPECT_EQ(lm.table_module, nullptr);
  EXPECT_EQ(qel_iconv_mod_unload(table, nullptr), 0);
}

// Goes through the host's calls instead of the bare module. The fixture owns ces: a test that
// closes it must also null it, or TearDown closes it again.
struct scheme : testing::Test {
  void open(const char* name) {
    ASSERT_TRUE(path_set);
    ASSERT_EQ(qel_iconv_ces_open(name, &ces), 0) << name;
  }
  void TearDown() override {
    if (ces) EXPECT_EQ(qel_iconv_ces_close(ces), 0);
    qel_iconv_release_modules();  // modules stay loaded after the last close
    EXPECT_EQ(qel_iconv_loaded_modules(), 0u);
  }
  // encode with `room` bytes; returns the result and what was written.
  int encode(uint32_t u, uint32_t room, std::vector<unsigned char>* written) {
    // The filler makes a byte written beyond the returned pointer visible, even one that lies past
    // the stated room.
    unsigned char buf[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    unsigned char* out = buf;
    uint32_t left = room;
    // Returns 1 when done, 0 when the room is too small and -1 when the set lacks the character.
    int r = qel_iconv_ces_encode(ces, u, &out, &left);
    written->assign(buf, out);
    EXPECT_EQ(left + written->size(), room) << "room follows the pointer";
    if (r != 1) EXPECT_TRUE(written->empty()) << "nothing written on " << r;
    for (unsigned char* p = out; p < buf + 8; ++p) EXPECT_EQ(*p, 0xAA) << "wrote past the end";
    return r;
  }
  ces_instance* ces = nullptr;
};

TEST_F(scheme, encode_contract_on_a_one_byte_set) {
  open("us-ascii");
  std::vector<unsigned char> w;
  EXPECT_EQ(encode(UCS_NO_CHAR, 0, &w), 1) << "flush with no room";
  EXPECT_EQ(encode(0x10000, 4, &w), -1);
  EXPECT_EQ(encode(0xE9, 0, &w), -1) << "lacking character answered before the room test";
  EXPECT_EQ(encode(0x41, 0, &w), 0);
  EXPECT_EQ(encode(0x41, 1, &w), 1);
  EXPECT_EQ(w, std::vector<unsigned char>{0x41});
  // Zero is an ordinary character here, written and counted like others.
  EXPECT_EQ(encode(0x00, 1, &w), 1);
  EXPECT_EQ(w, std::vector<unsigned char>{0x00});
}

TEST_F(scheme, queries_follow_the_table) {
  struct {
    const char* name;
    // Bits are counted per byte: the 14-bit table gives 7 bits and a width of 2 bytes, as 2 x 7 =
    // 14.
    int bits, width;
  } cases[] = {{"us-ascii", 7, 1}, {"iso-8859-1", 8, 1}, {"test-14bit", 7, 2}};
  for (auto& c : cases) {
    open(c.name);
    EXPECT_EQ(qel_iconv_ces_bits(ces), c.bits) << c.name;
    EXPECT_EQ(qel_iconv_ces_width(ces), c.width) << c.name;
    const char* const* names = qel_iconv_ces_names(ces);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], c.name);
    EXPECT_EQ(names[1], nullptr);
    EXPECT_EQ(qel_iconv_ces_close(ces), 0);
    ces = nullptr;
  }
}

TEST_F(scheme, two_byte_codes_need_two_bytes_of_room) {
  open("test-14bit");
  std::vector<unsigned char> w;
  // The code is 0x1234, written high byte first. With room for one byte, not even 0x12 may be
  // written.
  EXPECT_EQ(encode(0x4E00, 1, &w), 0);
  EXPECT_EQ(encode(0x4E00, 2, &w), 1);
  EXPECT_EQ(w, (std::vector<unsigned char>{0x12, 0x34}));
  // The same set also has one-byte codes, so code 0 fits in a single byte of room.
  EXPECT_EQ(encode(0x0000, 1, &w), 1);
  EXPECT_EQ(w, std::vector<unsigned char>{0x00});
}

// What one decode call gives, not the whole input. UCS_NO_CHAR means more bytes are needed and
// consumes none; with UCS_BAD_CHAR, consumed is the length of the rejected sequence.
struct decode_case {
  const char* set;
  std::vector<unsigned char> bytes;
  uint32_t result;
  uint32_t consumed;
};

TEST_F(scheme, decode_rows) {
  const decode_case cases[] = {
      {"us-ascii", {}, UCS_NO_CHAR, 0},
      {"us-ascii", {0x41}, 0x41, 1},
      {"us-ascii", {0x80, 0x41}, UCS_BAD_CHAR, 1},  // bit 7 in a 7-bit set
      {"us-ascii", {0xFF}, UCS_BAD_CHAR, 1},
      {"iso-8859-1", {0xFF}, 0xFF, 1},
      {"test-14bit", {0x41, 0x42}, 0x41, 1},    // mapped one-byte code reads alone
      {"test-14bit", {0x12, 0x34}, 0x4E00, 2},  // one-byte lookup fails: two bytes
      {"test-14bit", {0x21, 0x21}, 0x3000, 2},
      {"test-14bit", {0x12}, UCS_NO_CHAR, 0},         // last byte of the input
      {"test-14bit", {0x12, 0x35}, UCS_BAD_CHAR, 2},  // unmapped pair
      {"test-14bit", {0x92, 0x34}, UCS_BAD_CHAR, 2},  // bit 7: the 14-bit lookup rejects it
      {"test-14bit", {0x12, 0xB4}, UCS_BAD_CHAR, 2},
      {"test-14bit", {0x30, 0x30}, UCS_BAD_CHAR, 2},  // absent row
  };
  for (const decode_case& c : cases) {
    open(c.set);
    const unsigned char* in = c.bytes.data();
    uint32_t left = uint32_t(c.bytes.size());
    // For 12 34, the lookup of 0x12 alone fails, so 0x1234 is tried and gives U+4E00 with both
    // bytes consumed. For 12 alone, the byte stays in the input.
    EXPECT_EQ(qel_iconv_ces_decode(ces, &in, &left), c.result) << c.set;
    EXPECT_EQ(uint32_t(in - c.bytes.data()), c.consumed) << c.set;
    EXPECT_EQ(left + c.consumed, c.bytes.size());
    EXPECT_EQ(qel_iconv_ces_close(ces), 0);
    ces = nullptr;
  }
}

}  // namespace
