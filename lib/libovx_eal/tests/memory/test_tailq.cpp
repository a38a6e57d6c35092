/* Named shared object lists on a configuration of ordinary memory. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fake_mem.h"
#include "ovx_tailq.h"
#include "test_dump.h"

namespace {

/* Registered before main like every library's list. */
struct ovx_tailq_elem test_list = {nullptr, {nullptr, nullptr}, "TEST_EARLY_LIST"};
OVX_REGISTER_TAILQ(test_list)

struct ovx_tailq_elem test_list_dup = {nullptr, {nullptr, nullptr}, "TEST_EARLY_LIST"};

using Tailq = FakeMem;

int used_heads(const ovx_mem_config *cfg)
{
	int n = 0;
	for (const auto &h : cfg->tailq_head)
		n += h.name[0] != '\0';
	return n;
}

/* The registry is process state: one test walks the whole life cycle. */
TEST_F(Tailq, RegistrationStartUpAndLimit)
{
	EXPECT_EQ(test_list.head, nullptr) << "no head before start-up";
	EXPECT_EQ(ovx_eal_tailq_register(&test_list_dup), -1) << "duplicate name";

	ASSERT_EQ(ovx_eal_tailqs_init(), 0);
	ASSERT_NE(test_list.head, nullptr);
	EXPECT_EQ(ovx_eal_tailq_lookup("TEST_EARLY_LIST"), test_list.head);
	EXPECT_EQ(ovx_eal_tailq_lookup(nullptr), nullptr);
	EXPECT_EQ(ovx_eal_tailq_lookup("NO_SUCH_LIST"), nullptr);

	/* After start-up a primary creates the head at once, up to 31. */
	static struct ovx_tailq_elem late[OVX_MAX_TAILQ];
	int ok = 0;
	for (auto &t : late) {
		snprintf(t.name, sizeof(t.name), "LATE_%d", ok);
		if (ovx_eal_tailq_register(&t) != 0) {
			EXPECT_EQ(t.head, nullptr);
			break;
		}
		EXPECT_NE(t.head, nullptr);
		ok++;
	}
	EXPECT_EQ(used_heads(cfg_), OVX_MAX_TAILQ - 1);
	EXPECT_EQ(cfg_->tailq_head[OVX_MAX_TAILQ - 1].name[0], '\0');
	/* A refused list leaves the registry, so its name may come back. */
	char name[32];
	snprintf(name, sizeof(name), "LATE_%d", ok);
	EXPECT_EQ(ovx_eal_tailq_lookup(name), nullptr);

	/* A secondary finds the primary's heads by name and creates none. */
	ovx_runtime_config *rc = ovx_eal_get_configuration();
	const auto saved_type = rc->process_type;
	rc->process_type = OVX_PROC_SECONDARY;
	static struct ovx_tailq_elem only_here = {nullptr, {nullptr, nullptr}, "ONLY_IN_SECONDARY"};
	EXPECT_EQ(ovx_eal_tailq_register(&only_here), -1);
	EXPECT_EQ(only_here.head, nullptr);
	EXPECT_EQ(ovx_eal_tailq_lookup("LATE_3"), late[3].head);
	rc->process_type = saved_type;

	const std::string out = dump_text(ovx_dump_tailq);
	EXPECT_NE(out.find("qname:<TEST_EARLY_LIST>, tqh_first:"), std::string::npos) << out;
	EXPECT_NE(out.find("Tailq 31: qname:<>"), std::string::npos) << out;
}

TEST(TailqList, InsertRemoveAndWalk)
{
	ovx_tailq_head head;
	memset(&head, 0, sizeof(head));
	ovx_tailq_entry_head *h = OVX_TAILQ_CAST(&head);
	ovx_tailq_init(h);
	EXPECT_EQ(h->last, &h->first);

	ovx_tailq_entry e[3];
	int obj[3];
	for (int i = 0; i < 3; i++) {
		e[i].data = &obj[i];
		ovx_tailq_insert_tail(h, &e[i]);
	}
	auto order = [&] {
		std::string s;
		ovx_tailq_entry *it;
		OVX_TAILQ_FOREACH(it, h)
			s += std::to_string(static_cast<int *>(it->data) - obj);
		return s;
	};
	EXPECT_EQ(order(), "012");
	ovx_tailq_remove(h, &e[1]);
	EXPECT_EQ(order(), "02");
	ovx_tailq_remove(h, &e[2]);
	EXPECT_EQ(order(), "0");
	EXPECT_EQ(h->last, &e[0].next) << "tail moves back";
	ovx_tailq_insert_tail(h, &e[1]);
	EXPECT_EQ(order(), "01");
	ovx_tailq_remove(h, &e[0]);
	ovx_tailq_remove(h, &e[1]);
	EXPECT_EQ(ovx_tailq_first(h), nullptr);
	EXPECT_EQ(h->last, &h->first);
}

} // namespace
