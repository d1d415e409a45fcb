// The data-aware controls without a server: what each kind shows for a value and reads back,
// the refusal of text a property cannot read, and the child list editing its object's own list.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "UserScript.hpp"
#include "controls/DataBinding.hpp"
#include "controls/KvChoiceControls.hpp"
#include "controls/KvContainerList.hpp"
#include "controls/KvDisplayControls.hpp"
#include "controls/KvEdits.hpp"
#include "controls/KvPickCalendar.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "dataobjects/EnumDisplay.hpp"
#include "forms/uCustomDataEdit.hpp"
#include "services/KvDateUtils.hpp"

using kv::test::ErrorOf;

namespace kv {

// The middle value's display text "-" marks an entry that pick lists leave out:
// EnumerationNamesAndNoneValue expects two items, with keys 0 and 2.
enum TRespostaCtl : uint8_t { rcSim, rcTalvez, rcNao };
KV_ENUM(TRespostaCtl)
KV_ENUM_DISPLAY(TRespostaCtl, "Sim", "-", "Não")

class TItemCtl : public TBaseDataObject {
    // Child item with a name, a money value and a date, the three columns of the container list.
    KV_CLASS_DECL(TItemCtl, TBaseDataObject)
public:
    TItemCtl() = default;
    std::string Nome;
    Currency Valor{};
    TDate Data{};
};
// Registered under unit "TestDataControls" with its key property, so its full class name is
// "TestDataControls.TItemCtl", the name TItemCtlEditor reports.
KV_CLASS(TItemCtl, "TestDataControls", (), CodigoProp(), Prop("Nome", &TItemCtl::Nome), Prop("Valor", &TItemCtl::Valor),
         Prop("Data", &TItemCtl::Data))

class TFichaCtl : public TBaseDataObject {
    KV_CLASS_DECL(TFichaCtl, TBaseDataObject)
public:
    // The child list is created with the object, so Itens is never null; the container list edits
    // this very list.
    TFichaCtl() : Itens(std::make_unique<TList<TItemCtl>>()) {}
    int32_t Quantidade{};
    Currency Preco{};
    TDate Vencimento{};
    TDateTime Registro{};
    double Peso{};
    TRespostaCtl Resposta{};
    bool Ativo{};
    std::string Obs;
    // The tests expect StoreValue to keep this list object when an empty list value comes back
    // from the container list.
    std::unique_ptr<TList<TItemCtl>> Itens;
};
KV_CLASS(TFichaCtl, "TestDataControls", (), CodigoProp(), Prop("Quantidade", &TFichaCtl::Quantidade),
         Prop("Preco", &TFichaCtl::Preco), Prop("Vencimento", &TFichaCtl::Vencimento),
         Prop("Registro", &TFichaCtl::Registro), Prop("Peso", &TFichaCtl::Peso), Prop("Resposta", &TFichaCtl::Resposta),
         Prop("Ativo", &TFichaCtl::Ativo), Prop("Obs", &TFichaCtl::Obs), Prop("Itens", &TFichaCtl::Itens))

// The editor of a child item, as a module registers one.
class TItemCtlEditor : public TCustomDataEdit {
public:
    // Editor form with one edit bound to "Nome" on its main panel; the container list tests type
    // into it.
    explicit TItemCtlEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
        Nome = new TKvEdit(pnlPrincipal());
        Nome->PropertyName = "Nome";
    }
    // Must equal the class name built by KV_CLASS (unit plus type name) for the item class this
    // editor handles.
    std::string DataClassName() const override { return "TestDataControls.TItemCtl"; }
    TKvEdit* Nome;
};

namespace {

// Sample record whose values give the texts the controls are expected to show; item "Bia" has
// value 0 and date 0 to cover an empty date cell.
std::unique_ptr<TFichaCtl> Ficha() {
    auto f = std::make_unique<TFichaCtl>();
    f->Quantidade = 42;
    f->Preco = Currency::FromDouble(1234.5);
    f->Vencimento = TDate(EncodeDate(2024, 3, 15));
    // The date and the time of day add up to one date-time value; 10:30 shows as "15/03/2024
    // 10:30:00".
    f->Registro = TDateTime(EncodeDate(2024, 3, 15) + EncodeTime(10, 30, 0, 0));
    f->Peso = 2.5;
    f->Resposta = rcNao;
    f->Ativo = true;
    f->Obs = "linha 1\nlinha 2";
    // Item dates are day numbers; 0.0 is the empty date that the list shows as blank.
    for (auto [nome, valor, data] : {std::tuple{"Ana", 10.5, 45000.0}, std::tuple{"Bia", 0.0, 0.0}, std::tuple{"Caio", 3.0, 45100.0}}) {
        auto item = std::make_unique<TItemCtl>();
        item->Nome = nome;
        item->Valor = Currency::FromDouble(valor);
        item->Data = TDate(data);
        f->Itens->Add(std::move(item));
    }
    return f;
}

// Reads a property through RTTI and turns it into text, so source and target can be compared
// whatever the property's type.
std::string PropText(const TObject* AObject, const char* AName) {
    return AObject->ClassType()->GetProperty(AName)->GetValue(AObject).ToString();
}

// Each case names a property, makes a control, reads what the control shows and gives the expected
// text; the texts use a decimal comma, two decimals for money and dd/mm/yyyy dates.
TEST(DataControls, EachKindShowsTheValueAndReadsItBack) {
    struct TCase {
        const char* Property;
        std::function<QWidget*()> Make;
        std::function<QString(QWidget*)> Shown;
        const char* Text;
    };
    // Used for controls that are read as a QLineEdit; the cast assumes that.
    auto lineText = [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); };
    const TCase cases[] = {
        {"Quantidade", [] { return new TKvEdit; }, lineText, "42"},
        {"Preco", [] { return new TKvEdit; }, lineText, "1234,50"},
        {"Peso", [] { return new TKvEdit; }, lineText, "2,5"},
        {"Vencimento", [] { return new TKvDateEdit; }, lineText, "15/03/2024"},
        {"Registro", [] { return new TKvEdit; }, lineText, "15/03/2024 10:30:00"},
        {"Obs", [] { return new TKvMemo; }, [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); },
         "linha 1\nlinha 2"},
        {"Ativo", [] { return new TKvCheckBox; },
         [](QWidget* w) { return QString(static_cast<QCheckBox*>(w)->isChecked() ? "marcado" : ""); }, "marcado"},
        {"Resposta",
         [] {
             auto* r = new TKvRadioGroup;
             r->SetItems(EnumPickItems("TRespostaCtl"));
             return r;
         },
         [](QWidget* w) {
             auto* r = static_cast<TKvRadioGroup*>(w);
             return r->ItemIndex() < 0 ? QString() : QString::fromStdString(r->Items()[r->ItemIndex()].Text);
         },
         "Não"},
        {"Resposta",
         [] {
             auto* c = new TKvComboBox;
             c->SetItems(EnumPickItems("TRespostaCtl"));
             return c;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }, "Não"},
        {"Quantidade", [] { return new TKvUpDown; }, [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }, "42"},
        {"Vencimento", [] { return new TKvPickCalendar; },
         [](QWidget* w) { return static_cast<TKvPickCalendar*>(w)->Edit()->text(); }, "15/03/2024"},
    };
    // Round trip: load the source's value into the control, check what it shows, store the
    // control's value into a fresh object, and compare the property text with the source's.
    for (const auto& c : cases) {
        auto source = Ficha();
        std::unique_ptr<QWidget> control(c.Make());
        // Every control kind here is used through IKvPassiveControl, whose SetValue and GetValue
        // carry the value both ways.
        auto* passive = dynamic_cast<IKvPassiveControl*>(control.get());
        SCOPED_TRACE(std::string(c.Property) + " in " + typeid(*control).name());
        passive->SetValue(ReadPath(source.get(), c.Property));
        EXPECT_EQ(c.Shown(control.get()).toStdString(), c.Text);
        TFichaCtl target;
        // StoreValue is expected to return true here, since the fresh target differs from the
        // source; the container list test expects false when the object's own list comes back.
        EXPECT_TRUE(StoreValue(&target, c.Property, passive->GetValue(), control.get()));
        EXPECT_EQ(PropText(&target, c.Property), PropText(source.get(), c.Property));
    }
}

// Text typed into an edit is stored whole or refused with EInvalidInput; a null Stored means
// refusal.
TEST(DataControls, TypedTextIsReadInFullOrRefused) {
    struct TCase {
        const char* Property;
        const char* Text;
        const char* Stored;   // null: refused
    };
    // A point is only a thousands separator before three digits and a comma the decimal mark: "R$
    // 1.234,56" stores 1234,56, "1.234" stores 1234,00, while "1.5" and "12.34,5" are refused. An
    // empty field stores zero, spaces around an integer are dropped, and 99999999999 is too large
    // for the 32-bit Quantidade.
    const TCase cases[] = {
        {"Preco", "R$ 1.234,56", "1234,56"}, {"Preco", "1.5", nullptr},  {"Preco", "1,5", "1,50"},
        {"Preco", "1.234", "1234,00"},       {"Preco", "12.34,5", nullptr}, {"Preco", "", "0,00"},
        {"Preco", "abc", nullptr},           {"Peso", "1,5", "1,5"},       {"Peso", "1.5", nullptr},
        {"Quantidade", "12a", nullptr},      {"Quantidade", " 12 ", "12"}, {"Quantidade", "", "0"},
        {"Quantidade", "99999999999", nullptr},
        {"Vencimento", "31/02/2013", nullptr}, {"Vencimento", "29/02/2024", "29/02/2024"},
        {"Vencimento", "  /  /    ", "30/12/1899"},   // day 0: an empty date field     {"Vencimento", "15/13/2024", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Property) + " <- '" + c.Text + "'");
        TFichaCtl obj;
        // Quantidade starts at 7 rather than its default 0, so a refusal that still wrote
        // something would show.
        obj.Quantidade = 7;
        TKvEdit edit;
        edit.setText(QString::fromUtf8(c.Text));
        const TRttiProperty* p = obj.ClassType()->GetProperty(c.Property);
        std::string before = p->GetValue(&obj).ToString();
        try {
            // On refusal StoreValue throws EInvalidInput with the message checked below and the
            // edit as the control at fault.
            StoreValue(&obj, c.Property, edit.GetValue(), &edit);
            ASSERT_TRUE(c.Stored) << "stored " << p->GetValue(&obj).ToString();
            TValue v = p->GetValue(&obj);
            // The expected texts show money with two decimals ("1,50") and the double with its own
            // digits ("1,5").
            EXPECT_EQ(ValueToStr(v, 2), c.Stored);
        } catch (const EInvalidInput& e) {
            EXPECT_FALSE(c.Stored) << e.what();
            EXPECT_EQ(std::string(e.what()), std::string("O valor ") + c.Text + " é inválido");
            EXPECT_EQ(e.Control, &edit);
            // A refused text leaves the property exactly as it was.
            EXPECT_EQ(p->GetValue(&obj).ToString(), before);   // nothing stored
        }
    }
}

// The keypad's decimal key types a comma, the separator the edits read; the point of the main row
// is not changed.
TEST(DataControls, KeypadDecimalKeyTypesTheDecimalComma) {
    TKvEdit edit;
    QTest::keyClicks(&edit, "1");
    QTest::keyClick(&edit, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClick(&edit, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(edit.text(), "1,5");
    QTest::keyClick(&edit, Qt::Key_Period);   // the main row's point stays a point
    EXPECT_EQ(edit.text(), "1,5.");
}

TEST(DataControls, EnumerationNamesAndNoneValue) {
    TKvRadioGroup radio;
    radio.SetItems(EnumPickItems("TRespostaCtl"));
    // The "-" entry is left out, so list position and enum value differ: item 1 has key 2.
    ASSERT_EQ(radio.Items().size(), 2u);   // "-" is left out
    EXPECT_EQ(radio.Items()[0].Key, 0);
    EXPECT_EQ(radio.Items()[1].Key, 2);
    // SetValue selects by key, so value 2 lands on item index 1, "Não".
    radio.SetValue(TValue::FromOrdinal(TTypeKind::tkEnumeration, "TRespostaCtl", 2));
    EXPECT_EQ(radio.Items()[std::size_t(radio.ItemIndex())].Text, "Não");

    TKvComboBox combo;
    // With UseNoneValue the combo puts "Nenhum" first, whose value is -1.
    combo.DataClass = &TItemCtl::StaticClass();
    combo.UseNoneValue = true;
    // The list text is "|key=text|" items separated by a space.
    combo.SetItems(ParseStrList("|7=Ana| |9=Bia| "));
    EXPECT_EQ(combo.itemText(0), "Nenhum");
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.GetValue().AsInteger(), -1);
    combo.SetValue(TValue::FromInteger(9));
    EXPECT_EQ(combo.currentText(), "Bia");
    EXPECT_EQ(combo.GetValue().AsInteger(), 9);
}

// The image control reads a picture from a stream value and must not keep an old picture when the
// new one cannot be read.
TEST(DataControls, ImageShowsAStreamedPictureAndNothingUnreadable) {
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    TMemoryStream stream;
    // The PNG bytes are copied into the memory stream the control is given.
    stream.Data.assign(png.begin(), png.end());

    TKvImage image;
    image.SetValue(TValue::FromObject(&stream));
    ASSERT_FALSE(image.pixmap().isNull());
    EXPECT_EQ(image.pixmap().size(), QSize(24, 16));
    // A value that is not a stream is ignored and the picture stays.
    image.SetValue(TValue::FromInteger(5));   // not a stream: the picture stays
    EXPECT_FALSE(image.pixmap().isNull());
    TMemoryStream broken;
    // Only the first third of the PNG: decoding fails and the control is expected to show no
    // picture.
    broken.Data.assign(png.begin(), png.begin() + png.size() / 3);
    image.SetValue(TValue::FromObject(&broken));   // an unreadable picture shows none, never an old one
    EXPECT_TRUE(image.pixmap().isNull());
}

TEST(DataControls, PickListAnswersReadAsKeysAndTexts) {
    struct TCase {
        const char* Answer;
        std::vector<std::pair<int, const char*>> Items;
    };
    // Cases: a comma stays in the text, a key that is not a number reads as -1, a doubled "||" is
    // a literal bar inside the text, and an empty answer gives no items.
    const TCase cases[] = {
        {"|1=Acre| |2=Alagoas| ", {{1, "Acre"}, {2, "Alagoas"}}},
        {"|3=Mato Grosso do Sul,MS| ", {{3, "Mato Grosso do Sul,MS"}}},
        {"|x=Sem chave| |4=A||B| ", {{-1, "Sem chave"}, {4, "A|B"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto items = ParseStrList(c.Answer);
        ASSERT_EQ(items.size(), c.Items.size()) << c.Answer;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].Key, c.Items[i].first) << c.Answer;
            EXPECT_EQ(items[i].Text, c.Items[i].second) << c.Answer;
        }
    }
}

// Fixture: registers the item editor under the name EditorClass uses, builds the sample record and
// a list named "Itens" (the name error messages start with) with three columns mapped to the
// item's properties, and loads the record's own list into it.
class ContainerList : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterKvForm("TItemCtlEditor", [](QWidget* O) -> TKvForm* { return new TItemCtlEditor(O); });
        fFicha = Ficha();
        fList = std::make_unique<TKvContainerList>();
        fList->setObjectName("Itens");
        fList->EditorClass = "TItemCtlEditor";
        fList->SetColumns({"Nome", "Valor", "Data"});
        fList->MapPropertyToColumn("Nome", 0);
        fList->MapPropertyToColumn("Valor", 1);
        fList->MapPropertyToColumn("Data", 2);
        fList->SetValue(ReadPath(fFicha.get(), "Itens"));
    }
    // The factory is unregistered so it does not outlive the fixture.
    void TearDown() override { UnregisterKvForm("TItemCtlEditor"); }
    // Reads the text of a row's cell straight from the tree widget.
    QString Cell(int ARow, int AColumn) const { return fList->ListView()->topLevelItem(ARow)->text(AColumn); }
    void Select(int ARow) {
        fList->ListView()->setCurrentItem(fList->ListView()->topLevelItem(ARow));
    }
    std::unique_ptr<TFichaCtl> fFicha;
    std::unique_ptr<TKvContainerList> fList;
};

TEST_F(ContainerList, RowsShowTheChildrenInColumns) {
    ASSERT_EQ(fList->Count(), 3);
    EXPECT_EQ(Cell(0, 0), "Ana");
    EXPECT_EQ(Cell(0, 1), "10,50");
    // A zero date shows as an empty cell.
    EXPECT_EQ(Cell(1, 2), "");   // date 0 shows nothing
    EXPECT_EQ(Cell(2, 0), "Caio");
    // Column titles are found without regard to case.
    EXPECT_EQ(fList->GetColIndex("VALOR"), 1);
    // GetObject hands out the pointer held in the record's list, not a copy.
    EXPECT_EQ(fList->GetObject(1), (*fFicha->Itens)[1]);
    // Column 4 does not exist among three columns; the error starts with the list's object name.
    EXPECT_EQ(ErrorOf([&] { fList->MapPropertyToColumn("Data", 4); }),
              "Itens - Índice da coluna é maior que o total de colunas");
}

TEST_F(ContainerList, EditWorksOnACopyAndReplacesTheItemInItsList) {
    // Kept to check that a cancelled edit leaves this same object in the list, name unchanged.
    TItemCtl* before = (*fFicha->Itens)[1];
    // Change the name, then cancel: asked whether to apply, No leaves the item untouched.
    kvtest::TUserScript cancel;
    // Each step acts on the window that shows up; a step returns false when the window it needs is
    // not there yet, and Done tells whether every step ran.
    cancel
        .Then([] {
            auto* e = dynamic_cast<TItemCtlEditor*>(QApplication::activeModalWidget());
            if (!e) return false;
            // Cursor to the end without selecting, so "na" is appended: "Bia" becomes "Biana".
            e->Nome->end(false);
            QTest::keyClicks(e->Nome, "na");
            kvtest::QueuedClick(e->CancelButton());
            return true;
        })
        .Then([] { return kvtest::Answer(QMessageBox::No); });
    Select(1);
    fList->Edit();
    EXPECT_TRUE(cancel.Done());
    EXPECT_EQ((*fFicha->Itens)[1], before);
    EXPECT_EQ(before->Nome, "Bia");

    kvtest::TUserScript ok;
    ok.Then([] {
        auto* e = dynamic_cast<TItemCtlEditor*>(QApplication::activeModalWidget());
        if (!e) return false;
        e->Nome->end(false);
        QTest::keyClicks(e->Nome, "na");
        kvtest::QueuedClick(e->OkButton());
        return true;
    });
    fList->Edit();
    EXPECT_TRUE(ok.Done());
    ASSERT_EQ(fFicha->Itens->Count(), 3u);
    // After OK the item at index 1 carries the new name and the next item keeps its place.
    EXPECT_EQ((*fFicha->Itens)[1]->Nome, "Biana");
    EXPECT_EQ(Cell(1, 0), "Biana");
    EXPECT_EQ((*fFicha->Itens)[2]->Nome, "Caio");
}

TEST_F(ContainerList, RemovedAndClearedItemsLeaveTheObjectsList) {
    kvtest::TUserScript yes;
    // Two Yes answers: one confirms deleting the selected row, the other confirms clearing the
    // list.
    yes.Then([] { return kvtest::Answer(QMessageBox::Yes); }).Then([] { return kvtest::Answer(QMessageBox::Yes); });
    Select(0);
    fList->Delete();
    ASSERT_EQ(fFicha->Itens->Count(), 2u);
    EXPECT_EQ((*fFicha->Itens)[0]->Nome, "Bia");
    EXPECT_EQ(Cell(0, 0), "Bia");
    fList->Clear();
    EXPECT_TRUE(yes.Done());
    EXPECT_EQ(fFicha->Itens->Count(), 0u);
    // After Clear the list's own value is empty.
    EXPECT_TRUE(fList->GetValue().IsEmpty());
    // The object's own list is what gets saved: empty, not absent.
    TValue stored = ReadPath(fFicha.get(), "Itens");
    ASSERT_TRUE(stored.AsObject());
    // Storing back is expected to report no change and to keep the record's list object, now
    // empty, rather than replace it.
    EXPECT_FALSE(StoreValue(fFicha.get(), "Itens", fList->GetValue(), fList.get()));
    EXPECT_EQ(ReadPath(fFicha.get(), "Itens").AsObject(), stored.AsObject());
}

TEST_F(ContainerList, AddMakesANewItemThroughTheEditor) {
    kvtest::TUserScript add;
    add.Then([] {
        auto* e = dynamic_cast<TItemCtlEditor*>(QApplication::activeModalWidget());
        if (!e) return false;
        QTest::keyClicks(e->Nome, "Davi");
        kvtest::QueuedClick(e->OkButton());
        return true;
    });
    // Insert opens the editor on a new item; the script types a name and presses OK.
    QTest::keyClick(fList.get(), Qt::Key_Insert);
    EXPECT_TRUE(add.Done());
    ASSERT_EQ(fFicha->Itens->Count(), 4u);
    EXPECT_EQ((*fFicha->Itens)[3]->Nome, "Davi");
    // The new child has no key yet (-1); it gets one when its parent is saved.
    EXPECT_EQ((*fFicha->Itens)[3]->Codigo().Value, -1);   // a new child, inserted with its parent
    EXPECT_EQ(Cell(3, 0), "Davi");
}

} // namespace
} // namespace kv
