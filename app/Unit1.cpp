#include "app/Unit1.h"

namespace velmora::app {

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    CreateComponents();
    WireEvents();
}

void TForm1::WireEvents()
{
    BitBtn3->OnClick = [this] { Button1Click(); };
    BitBtn4->OnClick = [this] { BitBtn4Click(); };
}

// "Add MIDI files...": the chosen MIDI files, each bound to one target.
void TForm1::Button1Click()
{
    if (!OpenDialog1->Execute(this))
        return;
    if (!SaveDialog1->Execute(this))
        return;
    for (const QString& source : OpenDialog1->Files)
        ListBox1->AddItem(source + kEntrySeparator + SaveDialog1->FileName);
}

// "Clear  list".
void TForm1::BitBtn4Click()
{
    ListBox1->clear();
}

}
