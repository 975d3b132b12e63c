<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>ErrorBox</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>FolderBrowser</name>
    <message>
        <source>Drive:</source>
        <translation>Laufwerk:</translation>
    </message>
    <message>
        <source>Drives</source>
        <translation>Laufwerke</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
</context>
<context>
    <name>HistoryDatabase</name>
    <message>
        <source>Qt&apos;s SQLite driver is not installed</source>
        <translation>Der SQLite-Treiber von Qt ist nicht installiert</translation>
    </message>
    <message>
        <source>The history file %1 is missing, so no history is kept.</source>
        <translation>Die Verlaufsdatei %1 fehlt, daher wird kein Verlauf geführt.</translation>
    </message>
    <message>
        <source>The history file %1 was deleted, so history is no longer kept. Start keeping history again to make a new one.</source>
        <translation>Die Verlaufsdatei %1 wurde gelöscht, daher wird kein Verlauf mehr geführt. Lassen Sie wieder einen Verlauf führen, um eine neue anzulegen.</translation>
    </message>
    <message>
        <source>The history file %1 is locked by another program, so the latest counts wait to be written. They are written once it is free.</source>
        <translation>Die Verlaufsdatei %1 ist von einem anderen Programm gesperrt, daher warten die letzten Zählungen darauf, geschrieben zu werden. Sie werden geschrieben, sobald sie frei ist.</translation>
    </message>
    <message>
        <source>The history file %1 is read-only, so no new history is kept. Make it and its folder writable to keep history again.</source>
        <translation>Die Verlaufsdatei %1 ist schreibgeschützt, daher wird kein neuer Verlauf geführt. Machen Sie sie und ihren Ordner beschreibbar, um wieder einen Verlauf zu führen.</translation>
    </message>
    <message>
        <source>The history file %1 is not a database, so no history is kept. Move it away or delete it to keep history again.</source>
        <translation>Die Verlaufsdatei %1 ist keine Datenbank, daher wird kein Verlauf geführt. Verschieben oder löschen Sie sie, um wieder einen Verlauf zu führen.</translation>
    </message>
    <message>
        <source>The file %1 is a database of another program, so no history is kept in it. Move it away to keep history again.</source>
        <translation>Die Datei %1 ist die Datenbank eines anderen Programms, daher wird darin kein Verlauf geführt. Verschieben Sie sie, um wieder einen Verlauf zu führen.</translation>
    </message>
    <message>
        <source>The history file %1 was written by a newer version of Bytetally, so no history is kept in it.</source>
        <translation>Die Verlaufsdatei %1 wurde von einer neueren Version von Bytetally geschrieben, daher wird darin kein Verlauf geführt.</translation>
    </message>
    <message>
        <source>The disk holding the history file %1 is full, so the latest counts wait to be written.</source>
        <translation>Der Datenträger mit der Verlaufsdatei %1 ist voll, daher warten die letzten Zählungen darauf, geschrieben zu werden.</translation>
    </message>
    <message>
        <source>The history file %1 could not be written (%2), so the latest counts wait to be written. The disk may be full or failing.</source>
        <translation>Die Verlaufsdatei %1 konnte nicht geschrieben werden (%2), daher warten die letzten Zählungen darauf, geschrieben zu werden. Der Datenträger ist vielleicht voll oder defekt.</translation>
    </message>
    <message>
        <source>The history file %1 cannot be opened (%2), so no history is kept. Check that it and its folder can be read and written.</source>
        <translation>Die Verlaufsdatei %1 kann nicht geöffnet werden (%2), daher wird kein Verlauf geführt. Prüfen Sie, ob sie und ihr Ordner gelesen und geschrieben werden können.</translation>
    </message>
</context>
<context>
    <name>HistoryFigures</name>
    <message>
        <source>bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>%1 bytes (%2) at %3</source>
        <translation>%1 Bytes (%2) am %3</translation>
    </message>
    <message>
        <source>Growth: too few points to tell</source>
        <translation>Wachstum: zu wenige Punkte für eine Aussage</translation>
    </message>
    <message>
        <source>Growth: %1%2 a day (least squares over %3 points)</source>
        <translation>Wachstum: %1%2 pro Tag (kleinste Quadrate über %3 Punkte)</translation>
    </message>
    <message>
        <source>At this rate the volume is full within a day</source>
        <translation>Bei diesem Tempo ist der Datenträger innerhalb eines Tages voll</translation>
    </message>
    <message>
        <source>At this rate the volume is full in more than a hundred years</source>
        <translation>Bei diesem Tempo ist der Datenträger erst in über hundert Jahren voll</translation>
    </message>
    <message>
        <source>At this rate the volume is full in about %1 %2 (%3)</source>
        <translation>Bei diesem Tempo ist der Datenträger in etwa %1 %2 voll (%3)</translation>
    </message>
    <message>
        <source>day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>days</source>
        <translation>Tagen</translation>
    </message>
    <message>
        <source>MM-dd HH:mm:ss</source>
        <comment>time axis: day and time to the second</comment>
        <translation>dd.MM. HH:mm:ss</translation>
    </message>
    <message>
        <source>HH:mm:ss</source>
        <comment>time axis: time to the second</comment>
        <translation>HH:mm:ss</translation>
    </message>
    <message>
        <source>MM-dd HH:mm</source>
        <comment>time axis: day and time</comment>
        <translation>dd.MM. HH:mm</translation>
    </message>
    <message>
        <source>HH:mm</source>
        <comment>time axis: time</comment>
        <translation>HH:mm</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <comment>time axis: date</comment>
        <translation>dd.MM.yyyy</translation>
    </message>
    <message>
        <source>MM-dd</source>
        <comment>time axis: day</comment>
        <translation>dd.MM.</translation>
    </message>
    <message>
        <source>yyyy-MM</source>
        <comment>time axis: month</comment>
        <translation>MM.yyyy</translation>
    </message>
    <message>
        <source>yyyy</source>
        <comment>time axis: year</comment>
        <translation>yyyy</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>Last day</source>
        <translation>Letzter Tag</translation>
    </message>
    <message>
        <source>Last week</source>
        <translation>Letzte Woche</translation>
    </message>
    <message>
        <source>Last month</source>
        <translation>Letzter Monat</translation>
    </message>
    <message>
        <source>Last year</source>
        <translation>Letztes Jahr</translation>
    </message>
    <message>
        <source>Everything</source>
        <translation>Alles</translation>
    </message>
    <message>
        <source>Point at the line for a count&apos;s exact size and time.</source>
        <translation>Zeigen Sie auf die Linie, um Größe und Zeit einer Zählung genau zu sehen.</translation>
    </message>
    <message>
        <source>History - Bytetally</source>
        <translation>Verlauf - Bytetally</translation>
    </message>
    <message>
        <source>&amp;Watch:</source>
        <translation>Über&amp;wachung:</translation>
    </message>
    <message>
        <source>&amp;Range:</source>
        <translation>&amp;Zeitraum:</translation>
    </message>
    <message>
        <source>No history is kept for this list of watches. Bytetally can keep one in %1 beside the settings file: a point for each watch whenever its size changes, and at least one an hour.</source>
        <translation>Für diese Liste von Überwachungen wird kein Verlauf geführt. Bytetally kann ihn in %1 neben der Einstellungsdatei führen: einen Punkt für jede Überwachung, sobald sich ihre Größe ändert, und mindestens einen pro Stunde.</translation>
    </message>
    <message>
        <source>&amp;Keep history</source>
        <translation>Verlauf &amp;führen</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>CSV &amp;exportieren...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Export CSV - Bytetally</source>
        <translation>CSV exportieren - Bytetally</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV-Dateien (*.csv);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The history could not be written to %1: %2</source>
        <translation>Der Verlauf konnte nicht in %1 geschrieben werden: %2</translation>
    </message>
    <message>
        <source>The history could not be read: %1</source>
        <translation>Der Verlauf konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>%1 (no longer watched)</source>
        <translation>%1 (nicht mehr überwacht)</translation>
    </message>
    <message>
        <source>The free space of the folder&apos;s volume cannot be read</source>
        <translation>Der freie Platz auf dem Datenträger des Ordners kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Watches</source>
        <translation>Überwachte Ordner</translation>
    </message>
    <message>
        <source>Ranges</source>
        <translation>Zeiträume</translation>
    </message>
    <message>
        <source>Total over time</source>
        <translation>Gesamtgröße im Zeitverlauf</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>Could not keep the old %1 as %2: %3</source>
        <translation>Die alte Datei %1 konnte nicht als %2 aufbewahrt werden: %3</translation>
    </message>
</context>
<context>
    <name>SizeToolTip</name>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source> byte</source>
        <translation> Byte</translation>
    </message>
    <message>
        <source> bytes</source>
        <translation> Bytes</translation>
    </message>
    <message>
        <source> since </source>
        <translation> seit </translation>
    </message>
    <message>
        <source>No change</source>
        <translation>Keine Änderung</translation>
    </message>
    <message>
        <source>Counted at %1 in %2</source>
        <translation>Gezählt am %1 in %2</translation>
    </message>
    <message>
        <source> entry</source>
        <translation> Eintrag</translation>
    </message>
    <message>
        <source> entries</source>
        <translation> Einträge</translation>
    </message>
    <message>
        <source>On disk: %1</source>
        <translation>Auf dem Datenträger: %1</translation>
    </message>
    <message>
        <source>Excluding: %1</source>
        <translation>Ausgenommen: %1</translation>
    </message>
    <message>
        <source>Full walk</source>
        <translation>Vollständiger Durchlauf</translation>
    </message>
    <message>
        <source>Change tracker</source>
        <translation>Änderungsverfolgung</translation>
    </message>
    <message>
        <source>Incomplete: 1 folder could not be read:</source>
        <translation>Unvollständig: 1 Ordner konnte nicht gelesen werden:</translation>
    </message>
    <message>
        <source>Incomplete: %1 folders could not be read:</source>
        <translation>Unvollständig: %1 Ordner konnten nicht gelesen werden:</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>Not counted: too many open files; it will be retried.</source>
        <translation>Nicht gezählt: zu viele offene Dateien; es wird erneut versucht.</translation>
    </message>
    <message>
        <source>Shrank %1 at %2</source>
        <translation>Um %1 geschrumpft, um %2</translation>
    </message>
    <message>
        <source>Grew %1 at %2</source>
        <translation>Um %1 gewachsen, um %2</translation>
    </message>
    <message>
        <source>A name in the folder&apos;s path is longer than the system takes.</source>
        <translation>Ein Name im Pfad des Ordners ist länger, als das System zulässt.</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>About Bytetally</source>
        <translation>Über Bytetally</translation>
    </message>
    <message>
        <source>© 2026 Bytetally team</source>
        <translation>© 2026 das Bytetally-Team</translation>
    </message>
    <message>
        <source>Free software</source>
        <translation>Freie Software</translation>
    </message>
    <message>
        <source>GNU General Public License, version 3 or later (GPL-3.0-or-later)</source>
        <translation>GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later)</translation>
    </message>
    <message>
        <source>Folder sizes at a glance</source>
        <translation>Ordnergrößen im Blick</translation>
    </message>
    <message>
        <source>Made with Qt</source>
        <translation>Erstellt mit Qt</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Bytetally icon</source>
        <translation>Bytetally-Symbol</translation>
    </message>
    <message>
        <source>Bytetally logo</source>
        <translation>Bytetally-Logo</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Add watch</source>
        <translation>Überwachung &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove watch</source>
        <translation>Überwachung &amp;entfernen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Preferences</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Watch</source>
        <translation>Über&amp;wachten Ordner bearbeiten</translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation>&amp;Verlauf</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber Bytetally</translation>
    </message>
    <message>
        <source>Explore</source>
        <translation>Im Dateimanager öffnen</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Neu</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>C&amp;ount now</source>
        <translation>&amp;Zählen</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>NOTE: Previously selected directory, <byte value="xd"/>
&apos;%1&apos;<byte value="xd"/>
 was not found.</source>
        <translation>HINWEIS: Der zuvor gewählte Ordner <byte value="xd"/>
&apos;%1&apos;<byte value="xd"/>
 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <comment>menu</comment>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <comment>button</comment>
        <translation>Ände&amp;rn</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Überwachter Ordner</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Watched folders</source>
        <translation>Überwachte Ordner</translation>
    </message>
    <message>
        <source>Count running</source>
        <translation>Zählung läuft</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Undo remove of %1</source>
        <translation>&amp;Rückgängig: Entfernen von %1</translation>
    </message>
    <message>
        <source>&amp;Undo edit of %1</source>
        <translation>&amp;Rückgängig: Bearbeiten von %1</translation>
    </message>
    <message>
        <source>%1 is a link to %2, which is missing. The list starts as a new one and is saved to %2.</source>
        <translation>%1 ist eine Verknüpfung auf %2, die es nicht gibt. Die Liste beginnt neu und wird in %2 gespeichert.</translation>
    </message>
    <message>
        <source>Watch &amp;options...</source>
        <translation>&amp;Optionen des überwachten Ordners...</translation>
    </message>
    <message>
        <source>The watches&apos; options are not used, nor saved over, until their file reads: %1</source>
        <translation>Die Optionen der überwachten Ordner werden nicht verwendet und nicht überschrieben, bis ihre Datei lesbar ist: %1</translation>
    </message>
</context>
<context>
    <name>TfrmAddFiles</name>
    <message>
        <source>Add Directory - Bytetally</source>
        <translation>Ordner hinzufügen - Bytetally</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Directories to add</source>
        <translation>Hinzuzufügende Ordner</translation>
    </message>
</context>
<context>
    <name>TfrmEditWatch</name>
    <message>
        <source>Edit watch - Bytetally</source>
        <translation>Überwachung bearbeiten - Bytetally</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Beschreibung:</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>TfrmSettings</name>
    <message>
        <source>Precerences - Bytetally</source>
        <translation>Einstellungen - Bytetally</translation>
    </message>
    <message>
        <source>Seconds between counts</source>
        <translation>Sekunden zwischen Zählungen</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Interval outside bounds</source>
        <translation>Intervall außerhalb des gültigen Bereichs</translation>
    </message>
    <message>
        <source>The interval must be between 1 and 65,000 seconds</source>
        <translation>Das Intervall muss zwischen 1 und 65.000 Sekunden liegen</translation>
    </message>
</context>
<context>
    <name>WatchList</name>
    <message>
        <source>Not found!</source>
        <translation>Nicht gefunden!</translation>
    </message>
    <message>
        <source>No access!</source>
        <translation>Kein Zugriff!</translation>
    </message>
</context>
<context>
    <name>WatchOptionsDialog</name>
    <message>
        <source>Watch options - Bytetally</source>
        <translation>Optionen des überwachten Ordners - Bytetally</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>Ordner:</translation>
    </message>
    <message>
        <source>&amp;Patterns the count leaves out:</source>
        <translation>&amp;Muster, die beim Zählen ausgelassen werden:</translation>
    </message>
    <message>
        <source>Patterns the count leaves out</source>
        <translation>Muster, die beim Zählen ausgelassen werden</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <comment>pattern</comment>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>A name leaves out what bears it at any depth; * and ? stand for characters within a name; a / at the end takes folders only, one at the start anchors the pattern to the watched folder; ** stands for any number of folders.</source>
        <translation>Ein Name lässt aus, was ihn in beliebiger Tiefe trägt; * und ? stehen für Zeichen innerhalb eines Namens; ein / am Ende trifft nur Ordner, eines am Anfang bindet das Muster an den überwachten Ordner; ** steht für beliebig viele Ordner.</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Ok cannot save: %1 Mend the file or move it away, then open this dialog again.</source>
        <translation>OK kann nicht speichern: %1 Berichtigen Sie die Datei oder verschieben Sie sie, und öffnen Sie diesen Dialog dann erneut.</translation>
    </message>
    <message>
        <source>No pattern: the count leaves nothing out.</source>
        <translation>Kein Muster: beim Zählen wird nichts ausgelassen.</translation>
    </message>
    <message>
        <source>Counting what the patterns would leave out...</source>
        <translation>Zählt, was die Muster auslassen würden...</translation>
    </message>
    <message>
        <source>The folder cannot be read now: nothing to preview.</source>
        <translation>Der Ordner kann gerade nicht gelesen werden: keine Vorschau.</translation>
    </message>
    <message>
        <source>1 folder</source>
        <translation>1 Ordner</translation>
    </message>
    <message>
        <source>%1 folders</source>
        <translation>%1 Ordner</translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 Datei</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Would leave out %1, %2, %3 in this tree.</source>
        <translation>Würde in diesem Baum %1, %2, %3 auslassen.</translation>
    </message>
    <message>
        <source>Some folders could not be read, and may hold more.</source>
        <translation>Einige Ordner konnten nicht gelesen werden und enthalten vielleicht mehr.</translation>
    </message>
</context>
<context>
    <name>WatchOptionsFile</name>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1, Zeile %2: %3</translation>
    </message>
    <message>
        <source>The file does not read, and is not saved over: %1</source>
        <translation>Die Datei ist nicht lesbar und wird nicht überschrieben: %1</translation>
    </message>
    <message>
        <source>a folder&apos;s line must end in ]</source>
        <translation>die Zeile eines Ordners muss auf ] enden</translation>
    </message>
    <message>
        <source>the folder is listed a second time (first on line %1)</source>
        <translation>der Ordner steht ein zweites Mal da (zuerst in Zeile %1)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no option of a watch</source>
        <translation>„%1“ ist keine Option eines überwachten Ordners</translation>
    </message>
    <message>
        <source>the line is no [folder], no option and no # comment</source>
        <translation>die Zeile ist kein [Ordner], keine Option und kein #-Kommentar</translation>
    </message>
    <message>
        <source>an option before the first [folder]</source>
        <translation>eine Option vor dem ersten [Ordner]</translation>
    </message>
    <message>
        <source>\x must be followed by two hexadecimal digits</source>
        <translation>auf \x müssen zwei Hexadezimalziffern folgen</translation>
    </message>
    <message>
        <source>a lone \ at the end of the line</source>
        <translation>ein einzelnes \ am Zeilenende</translation>
    </message>
    <message>
        <source>\%1 is no escape; a backslash is written \\</source>
        <translation>\%1 ist keine Escape-Folge; ein Backslash wird \\ geschrieben</translation>
    </message>
</context>
</TS>
