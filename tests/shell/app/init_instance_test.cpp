// The whole start: the frame, every start-up step, the command line and the
// show states; a start without the default databases; the quit query of
// unsaved graphs; and the orderly end on Message_Quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/template_store.h"
#include "desktop/widgets/message_box.h"
#include "graphs/graph_list.h"
#include "host/files/app_directory.h"
#include "host/services/profile.h"
#include "platform/modal_run.h"
#include "platform/window_system.h"
#include "shell/commands/app_commands.h"
#include "shell/app/app_hooks.h"
#include "shell/app/app_messages.h"
#include "shell/app/app_start.h"
#include "shell/app/application.h"
#include "shell/app/main_frame.h"
#include "storage/handles/default_databases.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

std::string program_directory() { return std::string(QB_TEST_TMP) + "/../shell"; }

TEST(InitInstance, StartsRunsAndEndsInOrder) {
  TestDir dir("shell_init_instance");
  default_databases_close(Err()).ignore();  // a test before may have opened them
  app_start_state() = AppStartState();
  profile_set_path(dir.path("profile.ini"));
  profile_put_string("Network", "enabled", "0");
  std::vector<std::string> boxes;
  set_message_box_script([&](const std::string& text, const std::vector<std::string>&) {
    boxes.push_back(text);
    return 0;
  });
  int modal_runs = 0;
  set_modal_script([&](ModalSession& s) {
    ++modal_runs;
    s.cancel();
  });

  // Without the default databases the start fails, saying which is missing.
  app_directory_set(dir.root());
  EXPECT_FALSE(app_init_instance(1, nullptr, true));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Default.qb1"), std::string::npos) << boxes[0];
  EXPECT_EQ(main_frame(), nullptr);
  EXPECT_FALSE(app_start_state().complete);

  // With them: a file on the command line (that cannot be found) and no
  // start-up dialogue; the frame minimised by its profile word.
  boxes.clear();
  app_directory_set(program_directory());
  profile_put_string("Windows", "showmain", "MiNiMiZeD");
  profile_put_string("Windows", "showchild", "maximized");
  const std::string missing = dir.path("gone.qb1");
  const char* argv[] = {"quillbase", missing.c_str()};
  ASSERT_TRUE(app_init_instance(2, argv, true));
  EXPECT_TRUE(app_start_state().complete);
  EXPECT_EQ(app_start_state().wimp_version, 380);
  EXPECT_NE(template_find_block("query_quit"), nullptr);  // quitting asks in it
  EXPECT_EQ(modal_runs, 0);
  EXPECT_TRUE(app_document_requested());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Could not find the file '" + missing + "'");
  ASSERT_NE(main_frame(), nullptr);
  EXPECT_TRUE(main_frame()->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(child_show_state(), kShowMaximized);  // read after the file was opened

  // A pre-quit with unsaved graphs is objected to and the user asked.
  for (int unsaved : {1, 3}) {
    ASSERT_FALSE(graph_close_all());
    for (int i = 0; i < unsaved; ++i) {
      Graph* g = nullptr;
      ASSERT_FALSE(graph_new(&g, false));
      ASSERT_FALSE(graph_set_modified(g, nullptr, true));
    }
    WimpEvent e;
    e.word[0] = 18;
    int32_t* m = e.data();
    m[0] = 24, m[1] = 5, m[2] = 77, m[4] = kMessagePreQuit, m[5] = 1;
    int claimed = 0;
    ASSERT_TRUE(app_query_quit(&e, nullptr, &claimed).ok());
    EXPECT_EQ(claimed, 1);
    EXPECT_NE(dbox_window(), 0);
    EXPECT_EQ(app_pending_quit().flags, 1);
    dbox_close().ignore();
  }
  ASSERT_FALSE(graph_close_all());

  // Message_Quit ends the run in order, with status 0.
  int32_t quit[5] = {20, 0, 0, 0, 0};
  ASSERT_TRUE(wimp_queue_event(17, quit, 0).ok());
  EXPECT_EQ(app_run(), 0);
  EXPECT_EQ(main_frame(), nullptr);

  default_databases_close(Err()).ignore();
  set_modal_script(nullptr);
  set_message_box_script(nullptr);
  app_directory_set("");
  profile_set_path("");
}

}  // namespace
