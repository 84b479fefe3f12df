#include "platform/dialog_template.h"

#include <gtest/gtest.h>

#include "platform/resources.h"

namespace varesko {
namespace {

// Radios in two groups (the dialog itself and a group box), a check box, a list, a scroll bar,
// labels without numbers, a disabled edit, entities and a comment.
constexpr const char* kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>sample</class>
 <widget class="QDialog" name="sample">
  <property name="windowTitle"><string>Colour &amp; scale</string></property>
  <layout class="QVBoxLayout" name="v">
   <item>
    <widget class="QLabel" name="caption">
     <property name="text"><string>Pick &lt;one&gt;</string></property>
    </widget>
   </item>
   <item>
    <widget class="QRadioButton" name="r10">
     <property name="text"><string>Ten</string></property>
     <property name="ctrlId" stdset="0"><number>10</number></property>
    </widget>
   </item>
   <item>
    <widget class="QRadioButton" name="r11">
     <property name="checked"><bool>true</bool></property>
     <property name="ctrlId" stdset="0"><number>11</number></property>
    </widget>
   </item>
   <item>
    <widget class="QGroupBox" name="box">
     <property name="title"><string>Second group</string></property>
     <layout class="QHBoxLayout" name="h">
      <item>
       <widget class="QRadioButton" name="r20">
        <property name="checked"><bool>true</bool></property>
        <property name="ctrlId" stdset="0"><number>20</number></property>
       </widget>
      </item>
      <item>
       <widget class="QRadioButton" name="r21">
        <property name="ctrlId" stdset="0"><number>21</number></property>
       </widget>
      </item>
     </layout>
    </widget>
   </item>
   <!-- a comment between items -->
   <item>
    <widget class="QCheckBox" name="c30">
     <property name="checked"><bool>true</bool></property>
     <property name="ctrlId" stdset="0"><number>30</number></property>
    </widget>
   </item>
   <item>
    <widget class="QListWidget" name="l40">
     <property name="selectionMode"><enum>QAbstractItemView::MultiSelection</enum></property>
     <property name="ctrlId" stdset="0"><number>40</number></property>
     <item><property name="text"><string>Pb</string></property></item>
     <item><property name="text"><string>W</string></property></item>
    </widget>
   </item>
   <item>
    <widget class="QScrollBar" name="s50">
     <property name="minimum"><number>0</number></property>
     <property name="maximum"><number>255</number></property>
     <property name="pageStep"><number>16</number></property>
     <property name="value"><number>300</number></property>
     <property name="ctrlId" stdset="0"><number>50</number></property>
    </widget>
   </item>
   <item>
    <widget class="QLineEdit" name="e60">
     <property name="enabled"><bool>false</bool></property>
     <property name="text"><string>1.540598</string></property>
     <property name="ctrlId" stdset="0"><number>60</number></property>
    </widget>
   </item>
  </layout>
 </widget>
</ui>
)";

TEST(DialogTemplate, ReadsTheYScaleTemplate) {
  const DialogResource* r = find_dialog_resource(140);
  ASSERT_NE(r, nullptr);
  std::string error;
  auto t = parse_dialog_template(dialog_template(*r), &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->class_name, "IDD_getysclfac");
  EXPECT_EQ(t->title, "Input Y-scale factor");
  ASSERT_NE(t->find(1337), nullptr);
  EXPECT_EQ(t->find(1337)->kind, ControlKind::edit);
  ASSERT_NE(t->find(1), nullptr);
  EXPECT_EQ(t->find(1)->kind, ControlKind::push_button);
  EXPECT_EQ(t->find(1)->text, "OK");
  EXPECT_EQ(t->find(2)->text, "Cancel");
  EXPECT_EQ(t->find(3), nullptr);
  EXPECT_EQ(t->find(0), nullptr);
  // The label has no number but is kept with its text.
  ASSERT_FALSE(t->controls.empty());
  EXPECT_EQ(t->controls.front().kind, ControlKind::label);
  EXPECT_EQ(t->controls.front().text, "Y-scale factor");
}

TEST(DialogTemplate, ReadsControlsGroupsListsAndScrollBars) {
  std::string error;
  auto t = parse_dialog_template(kSample, &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->title, "Colour & scale");
  EXPECT_EQ(t->controls.front().text, "Pick <one>");

  const TemplateControl* r10 = t->find(10);
  const TemplateControl* r11 = t->find(11);
  const TemplateControl* r20 = t->find(20);
  const TemplateControl* r21 = t->find(21);
  ASSERT_TRUE(r10 && r11 && r20 && r21);
  EXPECT_EQ(r10->radio_group, r11->radio_group);
  EXPECT_EQ(r20->radio_group, r21->radio_group);
  EXPECT_NE(r10->radio_group, r20->radio_group);
  EXPECT_FALSE(r10->checked);
  EXPECT_TRUE(r11->checked);
  EXPECT_TRUE(r20->checked);
  EXPECT_EQ(r10->text, "Ten");

  EXPECT_EQ(t->find(30)->kind, ControlKind::check_box);
  EXPECT_TRUE(t->find(30)->checked);

  const TemplateControl* list = t->find(40);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, ControlKind::list_box);
  EXPECT_EQ(list->items, (std::vector<std::string>{"Pb", "W"}));
  EXPECT_TRUE(list->multi_selection);

  const TemplateControl* bar = t->find(50);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->kind, ControlKind::scroll_bar);
  EXPECT_EQ(bar->maximum, 255);
  EXPECT_EQ(bar->page_step, 16);
  EXPECT_EQ(bar->value, 255);  // clamped to the range

  EXPECT_FALSE(t->find(60)->enabled);
  EXPECT_EQ(t->find(60)->text, "1.540598");
}

TEST(DialogTemplate, DesignerButtonGroupsOverrideTheParent) {
  auto t = parse_dialog_template(R"(<ui><widget class="QDialog" name="d">
    <widget class="QRadioButton" name="a">
      <attribute name="buttonGroup"><string notr="true">g</string></attribute>
      <property name="ctrlId"><number>1</number></property></widget>
    <widget class="QGroupBox" name="box">
      <widget class="QRadioButton" name="b">
        <attribute name="buttonGroup"><string notr="true">g</string></attribute>
        <property name="ctrlId"><number>2</number></property></widget>
      <widget class="QRadioButton" name="c">
        <property name="ctrlId"><number>3</number></property></widget>
    </widget></widget></ui>)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->find(1)->radio_group, t->find(2)->radio_group);
  EXPECT_NE(t->find(2)->radio_group, t->find(3)->radio_group);
}

TEST(DialogTemplate, RejectsBrokenTemplatesWithTheLine) {
  struct Case {
    const char* ui;
    const char* message;
  };
  const Case cases[] = {
      {"", "no root element"},
      {"<ui><widget class=\"QDialog\" name=\"d\"></ui>", "</ui> closes <widget>"},
      {"<ui>\n<widget class=\"QDialog\" name=\"d\">\n<widget class=\"QLineEdit\" name=\"e\">"
       "<property name=\"ctrlId\"><number>x1</number></property></widget></widget></ui>",
       "line 3: ctrlId of e is not a whole number"},
      {"<ui><widget class=\"QDialog\" name=\"d\">"
       "<widget class=\"QLineEdit\" name=\"a\"><property name=\"ctrlId\"><number>5</number></property></widget>"
       "<widget class=\"QCheckBox\" name=\"b\"><property name=\"ctrlId\"><number>5</number></property></widget>"
       "</widget></ui>",
       "control number 5 is used twice"},
      {"<ui><widget class=\"QDialog\" name=\"d\"><widget class=\"QLineEdit\" name=\"a\">"
       "<property name=\"ctrlId\"><number>0</number></property></widget></widget></ui>",
       "must be 1 or more"},
      {"<ui><class>x</class></ui>", "no dialog widget"},
      {"<form/>", "not <ui>"},
      {"<ui><widget class=QDialog name=\"d\"/></ui>", "must be quoted"},
      {"<ui><widget class=\"QDialog\" name=\"d\"><property name=\"windowTitle\"><string>a &nbsp; b"
       "</string></property></widget></ui>",
       "unknown entity &nbsp;"},
      {"<ui><widget class=\"QDialog\" name=\"d\"><widget class=\"QCheckBox\" name=\"c\">"
       "<property name=\"checked\"><bool>yes</bool></property></widget></widget></ui>",
       "true or false"},
      {"<ui><widget class=\"QDialog\" name=\"d\"></widget></ui> trailing", "text after the root"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_dialog_template(c.ui, &error)) << c.ui;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.ui << "\n  error: " << error;
  }
}

TEST(DialogTemplate, DeepNestingIsAnErrorNotACrash) {
  std::string ui = "<ui>";
  for (int i = 0; i < 100000; ++i) ui += "<a>";
  std::string error;
  EXPECT_FALSE(parse_dialog_template(ui, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

}  // namespace
}  // namespace varesko
