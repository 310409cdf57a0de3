<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutDialog</name>
    <message>
        <location filename="../app/aboutdialog.ui" line="15"/>
        <source>About VELDRIN</source>
        <translation>Über VELDRIN</translation>
    </message>
    <message>
        <location filename="../app/aboutdialog.ui" line="91"/>
        <source>Version &amp;history</source>
        <translation>Versions&amp;geschichte</translation>
    </message>
    <message>
        <location filename="../app/aboutdialog.ui" line="114"/>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
</context>
<context>
    <name>ImageListPane</name>
    <message>
        <location filename="../app/imagelistpane.cpp" line="29"/>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="30"/>
        <source>Size (KiB)</source>
        <translation>Größe (KiB)</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="86"/>
        <source>No matching images</source>
        <translation>Keine passenden Abbilder</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="175"/>
        <source>Not a valid regular expression: %1</source>
        <translation>Kein gültiger regulärer Ausdruck: %1</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="176"/>
        <source>Wildcards such as *.d64 or GAME*; a text that starts with / is a regular expression.</source>
        <translation>Platzhalter wie *.d64 oder GAME*; ein Text, der mit / beginnt, ist ein regulärer Ausdruck.</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="324"/>
        <location filename="../app/imagelistpane.cpp" line="362"/>
        <source>None, Local FS: </source>
        <translation>Keines, lokales Dateisystem: </translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="425"/>
        <source>no file was named</source>
        <translation>es wurde keine Datei angegeben</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="427"/>
        <source>the file is not there</source>
        <translation>die Datei ist nicht vorhanden</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="429"/>
        <source>the file cannot be read</source>
        <translation>die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="431"/>
        <source>it is not a disk or tape image</source>
        <translation>sie ist kein Disketten- oder Bandabbild</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="433"/>
        <source>it is not a valid %1 image</source>
        <translation>sie ist kein gültiges %1-Abbild</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="437"/>
        <source>Cannot mount %1: %2.</source>
        <translation>%1 kann nicht eingehängt werden: %2.</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="442"/>
        <source>Mount failed</source>
        <translation>Einhängen fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../app/imagelistpane.cpp" line="339"/>
        <source>%1 (disk %2 of %3)</source>
        <translation>%1 (Diskette %2 von %3)</translation>
    </message>
</context>
<context>
    <name>LogFilterSetup</name>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="15"/>
        <source>Log Filter Configuration</source>
        <translation>Protokollfilter einrichten</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="21"/>
        <source>Filters</source>
        <translation>Filter</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="29"/>
        <source>Facility Types</source>
        <translation>Bereiche</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="53"/>
        <source>Severity Levels</source>
        <translation>Schweregrade</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="73"/>
        <source>[S]uccess</source>
        <translation>[S] Erfolg</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="99"/>
        <source>[I]nformation</source>
        <translation>[I] Information</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="125"/>
        <source>[W]arning</source>
        <translation>[W] Warnung</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="151"/>
        <source>[E]rror</source>
        <translation>[E] Fehler</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="200"/>
        <source>Close dialog and accept eventual changes.</source>
        <translation>Dialog schließen und die Änderungen übernehmen.</translation>
    </message>
    <message>
        <location filename="../logging/logfilterdialog.ui" line="203"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>LogPane</name>
    <message>
        <location filename="../app/logpane.cpp" line="31"/>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <location filename="../app/logpane.cpp" line="31"/>
        <source>Text Files (*.log *.txt)</source>
        <translation>Textdateien (*.log *.txt)</translation>
    </message>
    <message>
        <location filename="../app/logpane.cpp" line="35"/>
        <source>Save Log as HTML</source>
        <translation>Protokoll als HTML speichern</translation>
    </message>
    <message>
        <location filename="../app/logpane.cpp" line="36"/>
        <source>Html Files (*.html *.htm)</source>
        <translation>HTML-Dateien (*.html *.htm)</translation>
    </message>
    <message>
        <location filename="../app/logpane.cpp" line="133"/>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <location filename="../app/logpane.cpp" line="133"/>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <location filename="../app/logview.cpp" line="93"/>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <location filename="../app/logview.cpp" line="96"/>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/mainwindow.ui" line="24"/>
        <source>T64 / D64 Image List</source>
        <translation>T64-/D64-Abbilder</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="31"/>
        <source>Current T64 / D64 Internal Directory Listing</source>
        <translation>Inhaltsverzeichnis des aktuellen T64-/D64-Abbilds</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="65"/>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="103"/>
        <source>&amp;Mount Selected Image</source>
        <translation>Gewähltes Abbild &amp;einhängen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="135"/>
        <source>Mounted now:</source>
        <translation>Eingehängt:</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="154"/>
        <source>None, Local FS</source>
        <translation>Keines, lokales Dateisystem</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="164"/>
        <source>&amp;Unmount</source>
        <translation>&amp;Aushängen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="189"/>
        <source>If arduino is trying to connect, or using raspberry to reset, click here.</source>
        <translation>Hier klicken, wenn der Arduino eine Verbindung aufbauen will oder über einen Raspberry Pi zurückgesetzt wird.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="192"/>
        <source>&amp;Reset Arduino</source>
        <translation>Arduino &amp;zurücksetzen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="232"/>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="261"/>
        <source>Main</source>
        <translation>Datei</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="265"/>
        <source>Directory Listing Theme</source>
        <translation>Darstellung des Verzeichnisses</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="269"/>
        <source>Machine</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="279"/>
        <source>Emulator Palette</source>
        <translation>Farbpalette des Emulators</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="305"/>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="321"/>
        <source>Event Log</source>
        <translation>Ereignisprotokoll</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="336"/>
        <source>&amp;Pause Log</source>
        <translation>Protokoll an&amp;halten</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="356"/>
        <source>Clear Log</source>
        <translation>Protokoll leeren</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="373"/>
        <source>Filter Setup...</source>
        <translation>Filter einrichten…</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="390"/>
        <source>Save Log</source>
        <translation>Protokoll speichern</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="407"/>
        <source>Save Log as Html</source>
        <translation>Protokoll als HTML speichern</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="432"/>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="467"/>
        <source>C 128 (80 Col)</source>
        <translation>C 128 (80 Zeichen)</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="483"/>
        <source>internal</source>
        <translation>intern</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="491"/>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="572"/>
        <source>Mount specific file</source>
        <translation>Bestimmte Datei einhängen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="575"/>
        <source>Mount specific image file on any location</source>
        <translation>Ein Abbild von einem beliebigen Ort einhängen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="586"/>
        <source>Disk Write Protected</source>
        <translation>Schreibschutz</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="589"/>
        <source>Prevents writing files on disk image or native file system.</source>
        <translation>Verhindert das Schreiben von Dateien in Abbilder und in das Dateisystem des PCs.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="601"/>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.ui" line="610"/>
        <source>About</source>
        <translation>Über VELDRIN</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="46"/>
        <source>&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEW: The program runs as VELDRIN, with its own screen fonts, icons and drive ROM image.&lt;/li&gt;&lt;li&gt;NEW: A port name that is a device path (a udev link, a Bluetooth or network bridge) is opened as it is.&lt;/li&gt;&lt;li&gt;NEW: A board unplugged and plugged in again is served again without a click; the port is tried once a second meanwhile.&lt;/li&gt;&lt;li&gt;CHANGE: Settings that cannot be shown in the settings dialog are kept when OK is pressed.&lt;/li&gt;&lt;li&gt;FIX: A save cut short by an unplugged board or by closing the program leaves the host file as it was.&lt;/li&gt;&lt;li&gt;FIX: Host file names from the Commodore machine cannot reach outside the current folder.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Application Version 0.4.0:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEW: Commands typed on the CBM screen are sent as if a board had sent them.&lt;/li&gt;&lt;li&gt;NEW: Emulator palettes and machine themes for the CBM screen.&lt;/li&gt;&lt;li&gt;CHG: The event log can be filtered by facility and level.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Application Version 0.3.0:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEW: M2I index files and P00 files.&lt;/li&gt;&lt;li&gt;BUGFIX: The last chunk of a file that fills a chunk exactly is marked as the end.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Application Version 0.2.1:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEW: D64 and T64 images are mounted by loading their names.&lt;/li&gt;&lt;li&gt;FIX: The drive status is cleared after it has been read.&lt;/li&gt;&lt;/ul&gt;</source>
        <translation>&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEU: Das Programm läuft als VELDRIN, mit eigenen Bildschirmschriften, Symbolen und eigenem Laufwerks-ROM.&lt;/li&gt;&lt;li&gt;NEU: Ein Schnittstellenname, der ein Gerätepfad ist (ein udev-Link, eine Bluetooth- oder Netzwerkbrücke), wird so geöffnet, wie er ist.&lt;/li&gt;&lt;li&gt;NEU: Ein abgezogenes und wieder eingestecktes Board wird ohne Klick wieder bedient; die Schnittstelle wird solange einmal pro Sekunde versucht.&lt;/li&gt;&lt;li&gt;GEÄNDERT: Einstellungen, die der Einstellungsdialog nicht zeigen kann, bleiben beim Klick auf OK erhalten.&lt;/li&gt;&lt;li&gt;BEHOBEN: Ein Speichervorgang, den ein abgezogenes Board oder das Beenden des Programms abbricht, lässt die Datei auf dem PC, wie sie war.&lt;/li&gt;&lt;li&gt;BEHOBEN: Dateinamen vom Commodore reichen nicht mehr aus dem aktuellen Ordner hinaus.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Programmversion 0.4.0:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEU: Auf dem CBM-Bildschirm getippte Befehle werden gesendet, als hätte ein Board sie gesendet.&lt;/li&gt;&lt;li&gt;NEU: Farbpaletten von Emulatoren und Rechnerthemen für den CBM-Bildschirm.&lt;/li&gt;&lt;li&gt;GEÄNDERT: Das Ereignisprotokoll lässt sich nach Bereich und Schweregrad filtern.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Programmversion 0.3.0:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEU: M2I-Indexdateien und P00-Dateien.&lt;/li&gt;&lt;li&gt;BEHOBEN: Der letzte Block einer Datei, die einen Block genau füllt, wird als Ende markiert.&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#0404c2&quot;&gt;Programmversion 0.2.1:&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;&lt;hr&gt;&lt;ul&gt;&lt;li&gt;NEU: D64- und T64-Abbilder werden eingehängt, indem man ihren Namen lädt.&lt;/li&gt;&lt;li&gt;BEHOBEN: Der Laufwerksstatus wird gelöscht, nachdem er gelesen wurde.&lt;/li&gt;&lt;/ul&gt;</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="131"/>
        <source>Recent Folders</source>
        <translation>Zuletzt benutzte Ordner</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="166"/>
        <source>Quit VELDRIN</source>
        <translation>VELDRIN beenden</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="167"/>
        <source>The Commodore machine has the file %1 open on the drive. Quit anyway?</source>
        <translation>Der Commodore hat die Datei %1 auf dem Laufwerk geöffnet. Trotzdem beenden?</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="336"/>
        <source>%1 is neither a folder nor a file.</source>
        <translation>%1 ist weder ein Ordner noch eine Datei.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="482"/>
        <source>VELDRIN %1 is new here: Help, About, Version history tells what changed.</source>
        <translation>VELDRIN %1 ist neu hier: Hilfe, Über, Versionsgeschichte sagt, was sich geändert hat.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="487"/>
        <source>&lt;p&gt;&lt;b&gt;&lt;span style=&quot;font-size:14pt;&quot;&gt;VELDRIN&lt;/span&gt;&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Makes this computer the disk drive of a Commodore 64, VIC-20, C128 or Plus/4. A board on the Commodore&apos;s IEC bus passes every drive request over USB; VELDRIN answers it from a folder of this computer and from D64, D71, D81, T64, M2I and P00 files, keeps the drive status and runs the DOS commands.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Version %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; 2026 The VELDRIN developers.&lt;br&gt;Free software under the MIT License: use, copy, change and pass it on, keeping the copyright and licence notice. It comes without any warranty.&lt;/p&gt;&lt;p&gt;Authors: The VELDRIN developers.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;&lt;span style=&quot;font-size:14pt;&quot;&gt;VELDRIN&lt;/span&gt;&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Macht diesen Rechner zum Diskettenlaufwerk eines Commodore 64, VIC-20, C128 oder Plus/4. Eine Platine am IEC-Bus des Commodore reicht jede Anfrage an das Laufwerk über USB weiter; VELDRIN beantwortet sie aus einem Ordner dieses Rechners und aus D64-, D71-, D81-, T64-, M2I- und P00-Dateien, führt den Laufwerksstatus und die DOS-Befehle aus.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Version %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; 2026 Die VELDRIN-Entwickler.&lt;br&gt;Freie Software unter der MIT-Lizenz: benutzen, kopieren, ändern und weitergeben, solange der Copyright- und Lizenzhinweis erhalten bleibt. Ohne jede Gewährleistung.&lt;/p&gt;&lt;p&gt;Autoren: Die VELDRIN-Entwickler.&lt;/p&gt;</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="502"/>
        <source>&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#c20404&quot;&gt;Version %1 (this one):&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;&lt;font color=&quot;#c20404&quot;&gt;Version %1 (diese):&lt;/font&gt;&lt;/b&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <location filename="../app/mainwindow.cpp" line="401"/>
        <source>The folder %1 is not there any more.</source>
        <translation>Der Ordner %1 ist nicht mehr vorhanden.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="32"/>
        <source>New disk image…</source>
        <translation>Neues Diskettenabbild…</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="34"/>
        <source>Creates an empty, formatted disk image in the image folder: D64, D71 or D81 by its ending</source>
        <translation>Legt ein leeres, formatiertes Diskettenabbild im Abbildordner an: D64, D71 oder D81 nach der Dateiendung</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="46"/>
        <location filename="../app/mainwindow_newdisk.cpp" line="76"/>
        <source>New disk image</source>
        <translation>Neues Diskettenabbild</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="47"/>
        <source>1541 disk image (*.d64);;1571 disk image (*.d71);;1581 disk image (*.d81)</source>
        <translation>1541-Diskettenabbild (*.d64);;1571-Diskettenabbild (*.d71);;1581-Diskettenabbild (*.d81)</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="77"/>
        <source>%1 exists already; it was left as it is.</source>
        <translation>%1 gibt es schon; die Datei bleibt, wie sie ist.</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_newdisk.cpp" line="78"/>
        <source>%1 could not be written (%2).</source>
        <translation>%1 konnte nicht geschrieben werden (%2).</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_trace.cpp" line="14"/>
        <source>Record board traffic…</source>
        <translation>Datenverkehr des Boards aufzeichnen…</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_trace.cpp" line="17"/>
        <source>Writes every request of the board and every answer to a trace file until chosen again</source>
        <translation>Schreibt jede Anfrage des Boards und jede Antwort in eine Aufzeichnungsdatei, bis der Eintrag erneut gewählt wird</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_trace.cpp" line="27"/>
        <location filename="../app/mainwindow_trace.cpp" line="34"/>
        <location filename="../app/mainwindow_trace.cpp" line="45"/>
        <source>Record board traffic</source>
        <translation>Datenverkehr des Boards aufzeichnen</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_trace.cpp" line="28"/>
        <source>The trace %1 is not complete: %2</source>
        <translation>Die Aufzeichnung %1 ist unvollständig: %2</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_trace.cpp" line="35"/>
        <source>Traces (*.trace);;All files (*)</source>
        <translation>Aufzeichnungen (*.trace);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_swap.cpp" line="13"/>
        <source>Next Disk</source>
        <translation>Nächste Diskette</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_swap.cpp" line="16"/>
        <source>Puts the next disk of the list in; after the last comes the first</source>
        <translation>Legt die nächste Diskette der Liste ein; nach der letzten kommt die erste</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_swap.cpp" line="17"/>
        <source>Previous Disk</source>
        <translation>Vorige Diskette</translation>
    </message>
    <message>
        <location filename="../app/mainwindow_swap.cpp" line="20"/>
        <source>Puts the previous disk of the list in; before the first comes the last</source>
        <translation>Legt die vorige Diskette der Liste ein; vor der ersten kommt die letzte</translation>
    </message>
</context>
<context>
    <name>MountSpecificFile</name>
    <message>
        <location filename="../app/mountspecificfile.ui" line="15"/>
        <source>Mount Specific image file at any location.</source>
        <translation>Abbild von einem beliebigen Ort einhängen</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.ui" line="27"/>
        <source>Full path to file</source>
        <translation>Vollständiger Pfad der Datei</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.ui" line="37"/>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.ui" line="51"/>
        <source>Mount</source>
        <translation>Einhängen</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.ui" line="65"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.cpp" line="30"/>
        <source>Please choose image to mount.</source>
        <translation>Bitte das einzuhängende Abbild wählen</translation>
    </message>
    <message>
        <location filename="../app/mountspecificfile.cpp" line="32"/>
        <source>CBM Images (*.d64 *.d71 *.d81 *.t64 *.m2i);;All files (*)</source>
        <translation>CBM-Abbilder (*.d64 *.d71 *.d81 *.t64 *.m2i);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>NewDiskDialog</name>
    <message>
        <location filename="../app/newdiskdialog.cpp" line="16"/>
        <source>New disk image</source>
        <translation>Neues Diskettenabbild</translation>
    </message>
    <message>
        <location filename="../app/newdiskdialog.cpp" line="25"/>
        <source>Disk name</source>
        <translation>Diskettenname</translation>
    </message>
    <message>
        <location filename="../app/newdiskdialog.cpp" line="26"/>
        <source>Disk ID</source>
        <translation>Disketten-ID</translation>
    </message>
</context>
<context>
    <name>ScreenPane</name>
    <message>
        <location filename="../app/screenpane.cpp" line="197"/>
        <source>NO BOARD. TRY LOAD&quot;$&quot;,8 AND LIST</source>
        <translation>KEIN BOARD. VERSUCHE LOAD&quot;$&quot;,8 UND LIST</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="326"/>
        <location filename="../app/screenpane.cpp" line="468"/>
        <source>READY. (%1 %2 bytes)</source>
        <translation>FERTIG. (%1 %2 Bytes)</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="425"/>
        <source>LOADING: %1 (%2 bytes)</source>
        <translation>LADEN: %1 (%2 Bytes)</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="426"/>
        <source>SAVING: %1 (%2 bytes)</source>
        <translation>SPEICHERN: %1 (%2 Bytes)</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="445"/>
        <source>The drive&apos;s device number</source>
        <translation>Die Gerätenummer des Laufwerks</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="449"/>
        <source>Drive light: on while a file is open, blinking after an error</source>
        <translation>Laufwerksleuchte: leuchtet, solange eine Datei geöffnet ist, und blinkt nach einem Fehler</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="453"/>
        <source>Write protected</source>
        <translation>Schreibgeschützt</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="487"/>
        <source>connected</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="487"/>
        <source>waiting for the board</source>
        <translation>wartet auf das Board</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="489"/>
        <source>port closed: no permission (add your user to the dialout group: sudo adduser %1 dialout, then log in again)</source>
        <translation>Schnittstelle geschlossen: keine Berechtigung (Benutzer in die Gruppe dialout aufnehmen: sudo adduser %1 dialout, dann neu anmelden)</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="493"/>
        <source>not opened</source>
        <translation>nicht geöffnet</translation>
    </message>
    <message>
        <location filename="../app/screenpane.cpp" line="494"/>
        <source>port closed: %1</source>
        <translation>Schnittstelle geschlossen: %1</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <location filename="../app/settingsdialog.ui" line="16"/>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="44"/>
        <source>Host to Arduino Serial Communication</source>
        <translation>Serielle Verbindung zum Arduino</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="50"/>
        <source>COM Port</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="73"/>
        <source>Serial Speed</source>
        <translation>Geschwindigkeit (Baud)</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="132"/>
        <source>Arduino IEC Device and GPIO Configuration</source>
        <translation>IEC-Gerät und Anschlüsse des Arduino</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="138"/>
        <source>Device Number</source>
        <translation>Gerätenummer</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="284"/>
        <source>Reset Pin (optional)</source>
        <translation>Reset-Pin (optional)</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="355"/>
        <source>Clock Pin</source>
        <translation>Clock-Pin</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="426"/>
        <source>ATN Pin</source>
        <translation>ATN-Pin</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="497"/>
        <source>Data Pin</source>
        <translation>Data-Pin</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="568"/>
        <source>SRQ Pin</source>
        <translation>SRQ-Pin</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="642"/>
        <source>Image / Program list filter setup</source>
        <translation>Filter der Abbild- und Programmliste</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="650"/>
        <source>Folder for D64/T64 Collection</source>
        <translation>Ordner der D64-/T64-Sammlung</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="660"/>
        <source>&amp;Browse</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="678"/>
        <source>Comma separated extensions</source>
        <translation>Dateiendungen, durch Kommas getrennt</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="688"/>
        <source>Show Directories</source>
        <translation>Ordner anzeigen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="697"/>
        <source>Let the board browse the whole file system</source>
        <translation>Das Board darf das ganze Dateisystem durchsuchen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="700"/>
        <source>The board may then read outside the folder above; it still writes only inside it.</source>
        <translation>Das Board darf dann auch außerhalb des Ordners oben lesen; schreiben darf es weiterhin nur darin.</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="707"/>
        <source>Leave file data out of recorded traces</source>
        <translation>Dateiinhalte nicht mit aufzeichnen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="710"/>
        <source>A trace of the board&apos;s traffic then holds only sizes and hashes of loaded and saved files, so it can be shared without them.</source>
        <translation>Eine Aufzeichnung des Datenverkehrs enthält dann von geladenen und gespeicherten Dateien nur Größe und Prüfsumme; so lässt sie sich ohne die Dateien weitergeben.</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="717"/>
        <source>Allow writing into disk images</source>
        <translation>Schreiben in Diskettenabbilder erlauben</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="720"/>
        <source>SAVE, scratch, rename and format then change mounted D64, D71 and D81 images; write protection still wins.</source>
        <translation>SAVE, Löschen, Umbenennen und Formatieren ändern dann eingehängte D64-, D71- und D81-Abbilder; der Schreibschutz hat weiterhin Vorrang.</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="727"/>
        <source>Answer JiffyDOS computers</source>
        <translation>JiffyDOS-Rechnern antworten</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="730"/>
        <source>Off: a computer with JiffyDOS gets the standard protocol, for one whose JiffyDOS misbehaves. The board learns it when it next connects, or at Reset Arduino.</source>
        <translation>Aus: Ein Rechner mit JiffyDOS bekommt das Standardprotokoll, für einen, dessen JiffyDOS Fehler macht. Das Board erfährt es bei der nächsten Verbindung oder bei „Arduino zurücksetzen“.</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="740"/>
        <source>User Interface</source>
        <translation>Oberfläche</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="746"/>
        <source>Screen border (0-100)</source>
        <translation>Bildschirmrand (0-100)</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="756"/>
        <source>Machine</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="766"/>
        <source>Palette</source>
        <translation>Farbpalette</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="798"/>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.ui" line="812"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../app/settingsdialog.cpp" line="143"/>
        <source>Folder for your D64/T64/PRG/SID images</source>
        <translation>Ordner für Ihre D64-/T64-/PRG-/SID-Abbilder</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../app/main.cpp" line="86"/>
        <source>Record the board&apos;s traffic to &lt;file&gt; from the start.</source>
        <translation>Den Datenverkehr des Boards von Anfang an in &lt;file&gt; aufzeichnen.</translation>
    </message>
    <message>
        <location filename="../app/main.cpp" line="90"/>
        <source>A folder to serve, or a disk or tape image to mount.</source>
        <translation>Ein Ordner, der bereitgestellt wird, oder ein Disketten- oder Band-Abbild, das eingelegt wird.</translation>
    </message>
    <message>
        <location filename="../app/startup.cpp" line="187"/>
        <source>Application</source>
        <translation>Anwendung</translation>
    </message>
    <message>
        <location filename="../app/startup.cpp" line="188"/>
        <source>Can&apos;t open the font %1 %2 %3.</source>
        <translation>Die Schrift %1 %2 %3 lässt sich nicht öffnen.</translation>
    </message>
</context>
</TS>
