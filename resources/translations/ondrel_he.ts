<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="he" sourcelanguage="en">
<context>
    <name>AppLanguage</name>
    <message>
        <source>Automatic</source>
        <comment>The app's language follows the device's</comment>
        <translation>אוטומטי</translation>
    </message>
</context>
<context>
    <name>AppShell</name>
    <message>
        <source>Show Visualiser</source>
        <translation>הצגת ההדמיה</translation>
    </message>
    <message>
        <source>Search…</source>
        <translation>חיפוש…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>בדיקת עדכונים…</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>סגירת החלון</translation>
    </message>
    <message>
        <source>Quit Ondrel</source>
        <translation>יציאה מ־Ondrel</translation>
    </message>
    <message>
        <source>Start or Stop Sending</source>
        <translation>הפעלה או עצירה של השידור</translation>
    </message>
</context>
<context>
    <name>Desk</name>
    <message>
        <source>MASTER</source>
        <translation>ראשי</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>אקולייזר</translation>
    </message>
    <message>
        <source>Master level</source>
        <translation>עוצמה ראשית</translation>
    </message>
    <message>
        <source>Earliest to latest output</source>
        <translation>מהפלט המוקדם ביותר למאוחר ביותר</translation>
    </message>
    <message>
        <source>Spread, %1 milliseconds</source>
        <translation>פיזור, %1 אלפיות שנייה</translation>
    </message>
    <message>
        <source>SPREAD</source>
        <translation>פיזור</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> מ״ש</translation>
    </message>
    <message>
        <source>This computer</source>
        <comment>The computer's name when the system has none</comment>
        <translation>המחשב הזה</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>שקט</translation>
    </message>
    <message>
        <source>minus %1 decibels</source>
        <translation>מינוס %1 דציבל</translation>
    </message>
    <message>
        <source>%1 decibels</source>
        <translation>%1 דציבל</translation>
    </message>
</context>
<context>
    <name>DeskKnob</name>
    <message>
        <source>Reset</source>
        <translation>איפוס</translation>
    </message>
</context>
<context>
    <name>DeskSplitKeys</name>
    <message>
        <source>EQ</source>
        <translation>אקולייזר</translation>
    </message>
    <message>
        <source>REF</source>
        <translation>ייחוס</translation>
    </message>
    <message>
        <source>SYNC</source>
        <translation>סנכרון</translation>
    </message>
</context>
<context>
    <name>EqualiserSheet</name>
    <message>
        <source>Drag sideways to move it · up and down for gain · Alt or Shift for width · double-click to reset</source>
        <translation>גוררים לצדדים כדי להזיז · למעלה ולמטה לעוצמה · Alt או Shift לרוחב · לחיצה כפולה לאיפוס</translation>
    </message>
    <message>
        <source>Drag sideways to move it · up and down for width · double-click to reset</source>
        <translation>גוררים לצדדים כדי להזיז · למעלה ולמטה לרוחב · לחיצה כפולה לאיפוס</translation>
    </message>
    <message>
        <source>+%1</source>
        <translation>+%1</translation>
    </message>
    <message>
        <source>−%1</source>
        <translation>−%1</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>כבוי</translation>
    </message>
    <message>
        <source>Bell</source>
        <translation>פעמון</translation>
    </message>
    <message>
        <source>Low shelf</source>
        <translation>מדף נמוך</translation>
    </message>
    <message>
        <source>High shelf</source>
        <translation>מדף גבוה</translation>
    </message>
    <message>
        <source>Low pass</source>
        <translation>מעביר נמוכים</translation>
    </message>
    <message>
        <source>High pass</source>
        <translation>מעביר גבוהים</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>חריץ</translation>
    </message>
    <message>
        <source>Band pass</source>
        <translation>מעביר פס</translation>
    </message>
    <message>
        <source>This band does nothing</source>
        <translation>הפס הזה לא עושה דבר</translation>
    </message>
    <message>
        <source>Lifts or cuts around one frequency</source>
        <translation>מגביר או מחליש סביב תדר אחד</translation>
    </message>
    <message>
        <source>Lifts or cuts everything below the corner</source>
        <translation>מגביר או מחליש את כל מה שמתחת לפינה</translation>
    </message>
    <message>
        <source>Lifts or cuts everything above the corner</source>
        <translation>מגביר או מחליש את כל מה שמעל לפינה</translation>
    </message>
    <message>
        <source>Keeps the bottom, drops the top</source>
        <translation>שומר על התחתית, מוריד את העליון</translation>
    </message>
    <message>
        <source>Keeps the top, drops the bottom — for a speaker with no woofer</source>
        <translation>שומר על העליון, מוריד את התחתית — לרמקול בלי וופר</translation>
    </message>
    <message>
        <source>Takes out one narrow frequency, for a hum or a whistle</source>
        <translation>מוציא תדר צר אחד, לזמזום או לשריקה</translation>
    </message>
    <message>
        <source>Keeps only what is around the frequency</source>
        <translation>שומר רק על מה שסביב התדר</translation>
    </message>
    <message>
        <source>Corner</source>
        <translation>פינה</translation>
    </message>
    <message>
        <source>Centre</source>
        <translation>מרכז</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>שטוח</translation>
    </message>
    <message>
        <source>More bass</source>
        <translation>יותר בס</translation>
    </message>
    <message>
        <source>Small speaker</source>
        <translation>רמקול קטן</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>קול</translation>
    </message>
    <message>
        <source>Bright</source>
        <translation>בהיר</translation>
    </message>
    <message>
        <source>Warm</source>
        <translation>חם</translation>
    </message>
    <message>
        <source>Late night</source>
        <translation>שעת לילה</translation>
    </message>
    <message>
        <source>Nothing at all</source>
        <translation>שום דבר</translation>
    </message>
    <message>
        <source>A lift under 90 Hz, and the mud above it taken out</source>
        <translation>הגברה מתחת ל־90 הרץ, והבוץ שמעליה מוסר</translation>
    </message>
    <message>
        <source>Cuts what a little speaker cannot play anyway</source>
        <translation>חותך את מה שרמקול קטן ממילא לא מנגן</translation>
    </message>
    <message>
        <source>For speech: the rumble gone and the words forward</source>
        <translation>לדיבור: בלי רעש רקע, והמילים קדימה</translation>
    </message>
    <message>
        <source>Air at the top, for a speaker that sounds covered</source>
        <translation>אוויר למעלה, לרמקול שנשמע מכוסה</translation>
    </message>
    <message>
        <source>Softer at the top, fuller underneath</source>
        <translation>רך יותר למעלה, מלא יותר למטה</translation>
    </message>
    <message>
        <source>Both ends lifted, so quiet still sounds full</source>
        <translation>שני הקצוות מוגברים, כך ששקט עדיין נשמע מלא</translation>
    </message>
    <message>
        <source>Clipping</source>
        <translation>קיטוע</translation>
    </message>
    <message>
        <source>Equaliser</source>
        <translation>אקולייזר</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>הגדרות מוכנות</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>הגברה</translation>
    </message>
    <message>
        <source>Preamp</source>
        <translation>קדם־מגבר</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>אוטומטי</translation>
    </message>
    <message>
        <source>Drops the preamp just far enough that the lift cannot clip</source>
        <translation>מוריד את קדם־המגבר בדיוק עד כדי שההגברה לא תיקטע</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>איפוס</translation>
    </message>
    <message>
        <source>Copy to every output</source>
        <translation>העתקה לכל היציאות</translation>
    </message>
    <message>
        <source>Gives every other output this same curve</source>
        <translation>נותן לכל שאר היציאות את אותה עקומה</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>סיום</translation>
    </message>
    <message>
        <source>Master</source>
        <translation>ראשי</translation>
    </message>
    <message>
        <source>Turn the equaliser off</source>
        <translation>כיבוי האקולייזר</translation>
    </message>
    <message>
        <source>Turn the equaliser on</source>
        <translation>הפעלת האקולייזר</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Every output, on top of this computer’s volume</source>
        <translation>כל הפלטים, מעל עוצמת הקול של המחשב הזה</translation>
    </message>
    <message>
        <source>Add
an output</source>
        <translation>הוספת
פלט</translation>
    </message>
    <message>
        <source>Add an output</source>
        <translation>הוספת פלט</translation>
    </message>
    <message>
        <source>Master equaliser · on</source>
        <translation>אקולייזר ראשי · פועל</translation>
    </message>
    <message>
        <source>Master equaliser</source>
        <translation>אקולייזר ראשי</translation>
    </message>
    <message>
        <source>Invite guests…</source>
        <translation>הזמנת אורחים…</translation>
    </message>
    <message>
        <source>No other outputs found</source>
        <translation>לא נמצאו פלטים נוספים</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>לא עכשיו</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>חיבור מחדש</translation>
    </message>
    <message>
        <source>Ondrel</source>
        <translation>Ondrel</translation>
    </message>
    <message>
        <source>Invite guests</source>
        <translation>הזמנת אורחים</translation>
    </message>
    <message>
        <source>Room</source>
        <translation>חדר</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>הגדרות</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>תפריט</translation>
    </message>
    <message>
        <source>Start or stop sending (Space)</source>
        <translation>הפעלה או עצירה של השידור (רווח)</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>שידור</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>ביטול</translation>
    </message>
    <message>
        <source>Drop here to remove</source>
        <translation>שחררו כאן כדי להסיר</translation>
    </message>
    <message>
        <source>Why?</source>
        <translation>למה?</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>סגירה</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>אישור</translation>
    </message>
    <message numerus="yes">
        <source>+%n more</source>
        <translation>
            <numerusform>+%n נוספת</numerusform>
            <numerusform>+%n נוספות</numerusform>
        </translation>
    </message>
    <message>
        <source>Undo (Ctrl+Z)</source>
        <translation>ביטול (Ctrl+Z)</translation>
    </message>
</context>
<context>
    <name>Ondrel</name>
    <message>
        <source>Ask the speaker</source>
        <translation>לשאול את הרמקול</translation>
    </message>
    <message>
        <source>Listen</source>
        <translation>להקשיב</translation>
    </message>
    <message>
        <source>Tap along</source>
        <translation>להקיש בקצב</translation>
    </message>
    <message>
        <source>Better or worse</source>
        <translation>טוב יותר או פחות</translation>
    </message>
    <message>
        <source>instant</source>
        <translation>מיידי</translation>
    </message>
    <message>
        <source>about 5 seconds</source>
        <translation>כ־5 שניות</translation>
    </message>
    <message>
        <source>about 40 seconds</source>
        <translation>כ־40 שניות</translation>
    </message>
    <message>
        <source>a few minutes</source>
        <translation>כמה דקות</translation>
    </message>
    <message>
        <source>Takes the speaker's own word for it. Instant, and you do nothing at all. Roughly right rather than exact.</source>
        <translation>סומך על מה שהרמקול מדווח על עצמו. מיידי, ואין צורך לעשות דבר. קרוב לנכון, לא מדויק.</translation>
    </message>
    <message>
        <source>Plays a short sweep from each speaker and times it with the microphone. Most accurate, and you do nothing.</source>
        <translation>משמיע צליל סריקה קצר מכל רמקול ומתזמן אותו במיקרופון. המדויק ביותר, ואין צורך לעשות דבר.</translation>
    </message>
    <message>
        <source>Tap along with a click from each speaker. No microphone needed.</source>
        <translation>מקישים בקצב של נקישה מכל רמקול. אין צורך במיקרופון.</translation>
    </message>
    <message>
        <source>Hear two settings and say which sounded tighter. Takes a few rounds.</source>
        <translation>שומעים שתי הגדרות ואומרים איזו נשמעה מהודקת יותר. נמשך כמה סבבים.</translation>
    </message>
    <message>
        <source>Could not start audio for the test sound.</source>
        <translation>לא ניתן להפעיל שמע עבור צליל הבדיקה.</translation>
    </message>
    <message>
        <source>This output already reports its own delay, and the row uses it. Listening measures what that report misses.</source>
        <translation>הפלט הזה כבר מדווח על ההשהיה שלו, והשורה משתמשת בה. הקשבה מודדת את מה שהדיווח מחמיץ.</translation>
    </message>
    <message>
        <source>This speaker does not say it is meaningfully late. Nothing to correct, or it does not report its delay. Try listening instead.</source>
        <translation>הרמקול הזה לא מדווח על איחור משמעותי. אין מה לתקן, או שהוא לא מדווח על ההשהיה שלו. כדאי לנסות הקשבה במקום.</translation>
    </message>
    <message>
        <source>It claims to be %@ ms late, which is too far to believe. Measure it instead.</source>
        <translation>הוא טוען שהוא מאחר ב־%@ אלפיות שנייה, וזה רחוק מכדי להאמין. כדאי למדוד אותו במקום.</translation>
    </message>
    <message>
        <source>Those taps did not settle on an answer. Worth another go, or try listening instead.</source>
        <translation>ההקשות האלה לא התייצבו על תשובה. שווה לנסות שוב, או לנסות הקשבה במקום.</translation>
    </message>
    <message>
        <source>Sending stopped, so nothing was measured. Start Ondrel and try again.</source>
        <translation>השליחה נעצרה, ולכן לא נמדד דבר. יש להפעיל את Ondrel ולנסות שוב.</translation>
    </message>
    <message>
        <source>No microphone. Try tapping along instead.</source>
        <translation>אין מיקרופון. כדאי לנסות להקיש בקצב במקום.</translation>
    </message>
    <message>
        <source>Could not open the microphone.</source>
        <translation>לא ניתן לפתוח את המיקרופון.</translation>
    </message>
    <message>
        <source>Mostly heard the room rather than the speaker. Point it at the computer and try again.</source>
        <translation>נשמע בעיקר החדר ולא הרמקול. יש לכוון אותו אל המחשב ולנסות שוב.</translation>
    </message>
    <message>
        <source>Heard something %@ ms out, which is too far to be real. Try again somewhere quieter.</source>
        <translation>נשמע משהו בהפרש של %@ אלפיות שנייה, וזה רחוק מכדי להיות אמיתי. כדאי לנסות שוב במקום שקט יותר.</translation>
    </message>
    <message>
        <source>Could not hear the test sound. Turn the speakers up, or move them nearer the microphone.</source>
        <translation>לא ניתן לשמוע את צליל הבדיקה. יש להגביר את הרמקולים, או לקרב אותם למיקרופון.</translation>
    </message>
    <message>
        <source>The pairing could not be saved: the keyring is not available.</source>
        <translation>לא ניתן לשמור את הצימוד: מחזיק המפתחות אינו זמין.</translation>
    </message>
    <message>
        <source>The firewall blocks %@</source>
        <translation>חומת האש חוסמת את %@</translation>
    </message>
    <message>
        <source>A Cast TV fetches the sound from this computer, and the firewall turns it away.</source>
        <translation>טלוויזיית Cast מושכת את הצליל מהמחשב הזה, וחומת האש דוחה אותה.</translation>
    </message>
    <message>
        <source>Allow incoming TCP connections to Ondrel in this computer’s firewall (ports %@, and %@ for synced Cast), then press Try again.</source>
        <translation>יש לאפשר חיבורי TCP נכנסים אל Ondrel בחומת האש של המחשב הזה (פורטים %@, ו־%@ ל־Cast מסונכרן), ואז ללחוץ על „לנסות שוב”.</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>לנסות שוב</translation>
    </message>
    <message>
        <source>Guest · %@</source>
        <translation>אורח · %@</translation>
    </message>
    <message>
        <source>Guest</source>
        <translation>אורח</translation>
    </message>
    <message>
        <source>%@ and %lld more</source>
        <translation>%@ ועוד %lld</translation>
    </message>
    <message>
        <source>AirPlay output</source>
        <translation>פלט AirPlay</translation>
    </message>
    <message>
        <source>Cast output</source>
        <translation>פלט Cast</translation>
    </message>
    <message>
        <source>Unknown output</source>
        <translation>פלט לא ידוע</translation>
    </message>
    <message>
        <source>No output</source>
        <translation>אין פלט</translation>
    </message>
    <message>
        <source>Cast · disabled</source>
        <translation>Cast · מושבת</translation>
    </message>
    <message>
        <source>AirPlay · disabled</source>
        <translation>AirPlay · מושבת</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>מושבת</translation>
    </message>
    <message>
        <source>Guest · joining</source>
        <translation>אורח · מצטרף</translation>
    </message>
    <message>
        <source>Guest · playing</source>
        <translation>אורח · מנגן</translation>
    </message>
    <message>
        <source>Guest · Not timed yet</source>
        <translation>אורח · עוד לא מתוזמן</translation>
    </message>
    <message>
        <source>Guest · Reconnecting</source>
        <translation>אורח · מתחבר מחדש</translation>
    </message>
    <message>
        <source>Guest · paused</source>
        <translation>אורח · מושהה</translation>
    </message>
    <message>
        <source>Cast · not on network</source>
        <translation>Cast · לא ברשת</translation>
    </message>
    <message>
        <source>Cast · starting on the TV</source>
        <translation>Cast · מתחיל בטלוויזיה</translation>
    </message>
    <message>
        <source>Cast · lining up with the others</source>
        <translation>Cast · מתיישר עם השאר</translation>
    </message>
    <message>
        <source>Cast · streaming · %@ s lag, clock-synced</source>
        <translation>Cast · משדר · השהיה של %@ ש׳, מסונכרן לשעון</translation>
    </message>
    <message>
        <source>Cast · streaming · %@ s lag, auto-synced</source>
        <translation>Cast · משדר · השהיה של %@ ש׳, מסונכרן אוטומטית</translation>
    </message>
    <message>
        <source>Cast · streaming</source>
        <translation>Cast · משדר</translation>
    </message>
    <message>
        <source>Cast · the firewall blocks the TV</source>
        <translation>Cast · חומת האש חוסמת את הטלוויזיה</translation>
    </message>
    <message>
        <source>Cast · the TV is playing something else</source>
        <translation>Cast · הטלוויזיה מנגנת משהו אחר</translation>
    </message>
    <message>
        <source>Cast · unavailable</source>
        <translation>Cast · לא זמין</translation>
    </message>
    <message>
        <source>AirPlay · no sender program</source>
        <translation>AirPlay · אין תוכנת שליחה</translation>
    </message>
    <message>
        <source>AirPlay · not on network</source>
        <translation>AirPlay · לא ברשת</translation>
    </message>
    <message>
        <source>AirPlay · streaming · %@ s lag, auto-synced</source>
        <translation>AirPlay · משדר · השהיה של %@ ש׳, מסונכרן אוטומטית</translation>
    </message>
    <message>
        <source>AirPlay · streaming</source>
        <translation>AirPlay · משדר</translation>
    </message>
    <message>
        <source>AirPlay · needs pairing</source>
        <translation>AirPlay · דורש צימוד</translation>
    </message>
    <message>
        <source>AirPlay · that Mac allows its own user only</source>
        <translation>AirPlay · המק ההוא מתיר רק למשתמש שלו</translation>
    </message>
    <message>
        <source>AirPlay · leads its own group, will not follow this computer</source>
        <translation>AirPlay · מוביל קבוצה משלו, לא ילך אחרי המחשב הזה</translation>
    </message>
    <message>
        <source>AirPlay · connected, no clock from that device</source>
        <translation>AirPlay · מחובר, אין שעון מההתקן ההוא</translation>
    </message>
    <message>
        <source>AirPlay · waiting for that Mac to allow it</source>
        <translation>AirPlay · ממתין שהמק ההוא יאשר</translation>
    </message>
    <message>
        <source>AirPlay · clock in use, retrying</source>
        <translation>AirPlay · השעון בשימוש, מנסה שוב</translation>
    </message>
    <message>
        <source>AirPlay · needs its password</source>
        <translation>AirPlay · דורש את הסיסמה שלו</translation>
    </message>
    <message>
        <source>AirPlay · unavailable</source>
        <translation>AirPlay · לא זמין</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>לא מחובר</translation>
    </message>
    <message>
        <source>Not assigned</source>
        <translation>לא משויך</translation>
    </message>
    <message>
        <source>%@ · %@ ms %@</source>
        <comment>A row's subtitle: transport and rate, its delay, and how the delay was found</comment>
        <translation>%@ · %@ מ״ש %@</translation>
    </message>
    <message>
        <source>%@ s behind</source>
        <translation>%@ ש׳ מאחור</translation>
    </message>
    <message>
        <source>%@ won’t play</source>
        <translation>%@ לא מנגן</translation>
    </message>
    <message>
        <source>The sound server can’t start it, for Ondrel or any other app.</source>
        <translation>שרת הצליל לא מצליח להפעיל אותו, לא בשביל Ondrel ולא בשביל אף יישום אחר.</translation>
    </message>
    <message>
        <source>The sound server waited ten seconds for the output’s audio clock and it never ran. Unplugging the output and plugging it back in is worth one try; restarting the computer is what has fixed it so far.</source>
        <translation>שרת הצליל חיכה עשר שניות לשעון השמע של הפלט והוא לא פעל. כדאי לנסות פעם אחת לנתק את הפלט ולחבר אותו שוב; עד עכשיו מה שתיקן את זה הוא הפעלה מחדש של המחשב.</translation>
    </message>
    <message>
        <source>%@ only allows its own user</source>
        <translation>%@ מתיר רק למשתמש שלו</translation>
    </message>
    <message>
        <source>Its AirPlay Receiver turns every other computer away, so there’s nothing to type here.</source>
        <translation>מקלט ה־AirPlay שלו דוחה כל מחשב אחר, כך שאין כאן מה להקליד.</translation>
    </message>
    <message>
        <source>Its AirPlay Receiver must allow AirPlay for anyone on the same network, not only its own user; allow that on it, then press Try again. With a password required it asks this app for that password; without one it shows a one-time code. Both work.</source>
        <translation>מקלט ה־AirPlay שלו צריך לאפשר AirPlay לכל מי שנמצא באותה רשת, ולא רק למשתמש שלו; יש לאפשר זאת בו, ואז ללחוץ על „לנסות שוב”. כשנדרשת סיסמה, הוא מבקש מהיישום הזה את הסיסמה; בלי סיסמה, מוצג קוד חד־פעמי. שתי הדרכים עובדות.</translation>
    </message>
    <message>
        <source>%@ won’t follow this computer’s clock</source>
        <translation>%@ לא ילך אחרי השעון של המחשב הזה</translation>
    </message>
    <message>
        <source>It’s a stereo pair or grouped in the Home app, so it takes the stream and plays nothing.</source>
        <translation>הוא חלק מזוג סטריאו או מקבוצה ביישום הבית, ולכן הוא מקבל את השידור ולא מנגן דבר.</translation>
    </message>
    <message>
        <source>A speaker that leads a group keeps that group’s timing, and won’t follow a sender it isn’t grouped with. Ungroup it in the Home app, or split the stereo pair, and it syncs like any other speaker. Grouped, the way to play to it is the Home app itself.</source>
        <translation>רמקול שמוביל קבוצה שומר על התזמון של הקבוצה, ולא ילך אחרי משדר שאינו בקבוצה שלו. אפשר לפרק את הקבוצה ביישום הבית, או לפצל את זוג הסטריאו, ואז הוא יסתנכרן כמו כל רמקול אחר. כל עוד הוא בקבוצה, הדרך לנגן אליו היא דרך יישום הבית עצמו.</translation>
    </message>
    <message>
        <source>%@ won’t sync the stream</source>
        <translation>%@ לא יסנכרן את השידור</translation>
    </message>
    <message>
        <source>It took the stream, and plays nothing until it allows this computer.</source>
        <translation>הוא קיבל את השידור, ולא ינגן דבר עד שיאשר את המחשב הזה.</translation>
    </message>
    <message>
        <source>%@ hasn’t allowed this computer</source>
        <translation>%@ עוד לא אישר את המחשב הזה</translation>
    </message>
    <message>
        <source>It asks before every stream, and nobody accepted in time.</source>
        <translation>הוא שואל לפני כל שידור, ואף אחד לא אישר בזמן.</translation>
    </message>
    <message>
        <source>It has no AirPlay password, so it gates every stream behind its own “allow?” prompt. Require a password for its AirPlay Receiver; this computer is already paired, so from then on it connects without asking. Until then, someone has to accept on it within 15 seconds of a try.</source>
        <translation>אין לו סיסמת AirPlay, ולכן כל שידור ממתין לשאלת „לאפשר?” משלו. יש לדרוש סיסמה במקלט ה־AirPlay שלו; המחשב הזה כבר מצומד, כך שמאז הוא יתחבר בלי לשאול. עד אז, מישהו צריך לאשר בו תוך 15 שניות מכל ניסיון.</translation>
    </message>
    <message>
        <source>The sound server stopped</source>
        <translation>שרת הקול נעצר</translation>
    </message>
    <message>
        <source>No output can play until it is back. Ondrel goes on by itself then.</source>
        <translation>שום פלט לא יכול לנגן עד שהוא יחזור. Ondrel ימשיך אז מעצמו.</translation>
    </message>
    <message>
        <source>PulseAudio or PipeWire stopped answering, so Ondrel lost every output and the capture driver. Nothing needs doing here: when the sound server runs again, Ondrel finds its outputs and, if it was on, sends again.</source>
        <translation>PulseAudio או PipeWire הפסיקו לענות, ולכן Ondrel איבד את כל הפלטים ואת מנהל הלכידה. אין צורך לעשות דבר: כששרת הקול יפעל שוב, Ondrel ימצא את הפלטים שלו, ואם היה פועל, ישדר שוב.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>אישור</translation>
    </message>
    <message>
        <source>Install the capture driver</source>
        <translation>התקנת מנהל הלכידה</translation>
    </message>
    <message>
        <source>Ondrel needs it to hear this computer.</source>
        <translation>Ondrel צריך אותו כדי לשמוע את המחשב הזה.</translation>
    </message>
    <message>
        <source>A virtual output of your sound server that every app plays into, made for your user alone. No password is needed.</source>
        <translation>פלט וירטואלי של שרת הצליל שלך שכל היישומים מנגנים אליו, עבור המשתמש שלך בלבד. לא נדרשת סיסמה.</translation>
    </message>
    <message>
        <source>Install driver</source>
        <translation>התקנת מנהל ההתקן</translation>
    </message>
    <message>
        <source>This copy of Ondrel doesn’t carry the driver’s installer. In a terminal, run %@; the driver then stays until you log out.</source>
        <translation>העותק הזה של Ondrel לא כולל את תוכנית ההתקנה של מנהל ההתקן. יש להריץ במסוף את %@; מנהל ההתקן יישאר עד היציאה מהמערכת.</translation>
    </message>
    <message>
        <source>Copy the command</source>
        <translation>העתקת הפקודה</translation>
    </message>
    <message>
        <source>The driver didn’t install</source>
        <translation>מנהל ההתקן לא הותקן</translation>
    </message>
    <message>
        <source>The installer stopped before it finished.</source>
        <translation>ההתקנה נעצרה לפני שהסתיימה.</translation>
    </message>
    <message>
        <source>The sound server did not take the new output. Check that it is running for your user, then try again. The installer said: %@</source>
        <translation>שרת הצליל לא קיבל את הפלט החדש. יש לוודא שהוא פועל עבור המשתמש שלך, ואז לנסות שוב. ההתקנה אמרה: %@</translation>
    </message>
    <message>
        <source>Ondrel couldn’t start</source>
        <translation>Ondrel לא הצליח להתחיל</translation>
    </message>
    <message>
        <source>The capture driver didn’t answer.</source>
        <translation>מנהל הלכידה לא ענה.</translation>
    </message>
    <message>
        <source>Restarting the driver fixes this most times. If it keeps happening, press Reinstall driver. The error was: %@</source>
        <translation>הפעלה מחדש של מנהל ההתקן פותרת את זה ברוב הפעמים. אם זה חוזר, יש ללחוץ על „התקנה מחדש של מנהל ההתקן”. השגיאה הייתה: %@</translation>
    </message>
    <message>
        <source>Restarting the driver fixes this most times. If it keeps happening, create it again: in a terminal, run %@. The error was: %@</source>
        <translation>הפעלה מחדש של מנהל ההתקן פותרת את זה ברוב הפעמים. אם זה חוזר, יש ליצור אותו שוב: במסוף, להריץ את %@. השגיאה הייתה: %@</translation>
    </message>
    <message>
        <source>Reinstall driver</source>
        <translation>התקנה מחדש של מנהל ההתקן</translation>
    </message>
    <message>
        <source>Nothing plays the sound</source>
        <translation>שום דבר לא משמיע את הצליל</translation>
    </message>
    <message>
        <source>Ondrel is on, but none of its outputs can play.</source>
        <translation>Ondrel פועל, אך אף אחד מהפלטים שלו לא יכול לנגן.</translation>
    </message>
    <message>
        <source>This computer’s sound goes to Ondrel and stops there until an output plays it. %@ is free to add.</source>
        <translation>הצליל של המחשב הזה עובר אל Ondrel ונעצר שם עד שפלט ינגן אותו. אפשר להוסיף את %@.</translation>
    </message>
    <message>
        <source>Play on %@</source>
        <translation>לנגן ב־%@</translation>
    </message>
    <message>
        <source>This computer’s sound goes to Ondrel and stops there until an output plays it. Connect a speaker or switch an output on, or turn Ondrel off to hear this computer as before.</source>
        <translation>הצליל של המחשב הזה עובר אל Ondrel ונעצר שם עד שפלט ינגן אותו. כדאי לחבר רמקול או להפעיל פלט, או לכבות את Ondrel כדי לשמוע את המחשב הזה כמו קודם.</translation>
    </message>
    <message>
        <source>Turn off Ondrel</source>
        <translation>כיבוי Ondrel</translation>
    </message>
    <message>
        <source>AirPlay can’t connect</source>
        <translation>AirPlay לא מצליח להתחבר</translation>
    </message>
    <message>
        <source>Wi-Fi and Ethernet are on the same network, and this computer sends AirPlay out the wrong one.</source>
        <translation>ה־Wi-Fi וה־Ethernet נמצאים באותה רשת, והמחשב הזה שולח את AirPlay דרך הלא נכון.</translation>
    </message>
    <message>
        <source>Turn one of them off, or give them different subnets. Wired speakers aren’t affected. On this computer: %@.</source>
        <comment>The list is network interfaces, such as en0 and en1</comment>
        <translation>יש לכבות אחד מהם, או לתת להם רשתות משנה שונות. רמקולים מחווטים לא מושפעים. במחשב הזה: %@.</translation>
    </message>
    <message>
        <source>Nearby outputs can’t be found</source>
        <translation>אי אפשר למצוא יציאות בסביבה</translation>
    </message>
    <message>
        <source>The Avahi service isn’t running, so no AirPlay receiver or Cast device shows up.</source>
        <translation>שירות Avahi אינו פועל, ולכן אף מקלט AirPlay או מכשיר Cast אינו מופיע.</translation>
    </message>
    <message>
        <source>Ondrel finds receivers on the network through Avahi. Install and start it, for example with %@, and they appear by themselves.</source>
        <translation>Ondrel מוצא מקלטים ברשת דרך Avahi. יש להתקין ולהפעיל אותו, למשל עם %@, והם יופיעו מעצמם.</translation>
    </message>
    <message>
        <source>AirPlay needs PipeWire or a sender program</source>
        <translation>AirPlay צריך את PipeWire או תוכנת שליחה</translation>
    </message>
    <message>
        <source>This computer’s sound runs on PulseAudio, which can’t reach AirPlay receivers, and Ondrel found no sender program.</source>
        <translation>הקול במחשב הזה פועל על PulseAudio, שאינו מגיע למקלטי AirPlay, ו-Ondrel לא מצא תוכנת שליחה.</translation>
    </message>
    <message>
        <source>Switch the sound to PipeWire (on Debian and Ubuntu: %@, then log out and back in), or put the sender program %@ next to the ondrel program or name its path in the ONDREL_SKERRIN environment variable. Then start Ondrel again.</source>
        <translation>יש להעביר את הקול ל-PipeWire (ב-Debian וב-Ubuntu: %@, ואז לצאת ולהיכנס מחדש), או לשים את תוכנת השליחה %@ ליד התוכנה ondrel או לציין את הנתיב שלה במשתנה הסביבה ONDREL_SKERRIN. ואז להפעיל את Ondrel מחדש.</translation>
    </message>
    <message>
        <source>The password for %@ wasn’t kept</source>
        <translation>הסיסמה של %@ לא נשמרה</translation>
    </message>
    <message>
        <source>Ondrel uses it until it quits, then asks again.</source>
        <translation>Ondrel ישתמש בה עד שייסגר, ואז ישאל שוב.</translation>
    </message>
    <message>
        <source>The keyring did not take it: no Secret Service answers on this desktop, or it is locked. Start or unlock your keyring to keep passwords.</source>
        <translation>מחזיק המפתחות לא קיבל אותה: אין בשולחן העבודה הזה שירות סודות שעונה, או שהוא נעול. כדי לשמור סיסמאות יש להפעיל את מחזיק המפתחות או לבטל את נעילתו.</translation>
    </message>
    <message>
        <source>This computer’s sound is back</source>
        <translation>הצליל של המחשב הזה חזר</translation>
    </message>
    <message>
        <source>Ondrel quit unexpectedly, so this computer’s output was put back as it was.</source>
        <translation>Ondrel נסגר באופן לא צפוי, ולכן הפלט של המחשב הזה הוחזר למה שהיה.</translation>
    </message>
    <message>
        <source>This computer plays through %@ again. Turn Ondrel on to send it to every output.</source>
        <translation>המחשב הזה מנגן שוב דרך %@. יש להפעיל את Ondrel כדי לשלוח אותו לכל הפלטים.</translation>
    </message>
    <message>
        <source>Ondrel is paused, so this computer’s output went back to %@.</source>
        <translation>Ondrel מושהה, ולכן הפלט של המחשב הזה חזר אל %@.</translation>
    </message>
    <message>
        <source>Turn on Ondrel</source>
        <translation>הפעלת Ondrel</translation>
    </message>
    <message>
        <source>Port %@ is taken by another app, so guests cannot join.</source>
        <translation>פתחה %@ תפוסה על ידי יישום אחר, ולכן אורחים לא יכולים להצטרף.</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>פלטים</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>יישומים</translation>
    </message>
    <message>
        <source>reported</source>
        <comment>How a row's delay was found, after the ms figure</comment>
        <translation>מדווח</translation>
    </message>
    <message>
        <source>tapped</source>
        <comment>How a row's delay was found, after the ms figure</comment>
        <translation>בהקשה</translation>
    </message>
    <message>
        <source>tuned</source>
        <comment>How a row's delay was found, after the ms figure</comment>
        <translation>מכוונן</translation>
    </message>
    <message>
        <source>measured</source>
        <comment>How a row's delay was found, after the ms figure</comment>
        <translation>נמדד</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>אוטומטי</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>בהיר</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>כהה</translation>
    </message>
    <message>
        <source>Follow the system appearance</source>
        <translation>לפי מראה המערכת</translation>
    </message>
    <message>
        <source>Bone — the light appearance</source>
        <translation>Bone — המראה הבהיר</translation>
    </message>
    <message>
        <source>Onyx — the dark appearance</source>
        <translation>Onyx — המראה הכהה</translation>
    </message>
    <message>
        <source>Sheets</source>
        <translation>יריעות</translation>
    </message>
    <message>
        <source>Spectrum</source>
        <translation>ספקטרום</translation>
    </message>
    <message>
        <source>Radial</source>
        <translation>רדיאלי</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>אוסצילוסקופ</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>ספקטרוגרמה</translation>
    </message>
    <message>
        <source>Particles</source>
        <translation>חלקיקים</translation>
    </message>
    <message>
        <source>Dolphins</source>
        <translation>דולפינים</translation>
    </message>
    <message>
        <source>Each output's trace, pushed back by its delay</source>
        <translation>הגל של כל יציאה, נדחק לאחור לפי ההשהיה שלה</translation>
    </message>
    <message>
        <source>Frequency bars, low on the left, with peak caps</source>
        <translation>עמודות תדר, הנמוכים משמאל, עם כיפות שיא</translation>
    </message>
    <message>
        <source>The spectrum wrapped round a ring that beats with the bass</source>
        <translation>הספקטרום סביב טבעת שפועמת עם הבס</translation>
    </message>
    <message>
        <source>The waveform itself, as an oscilloscope draws it</source>
        <translation>צורת הגל עצמה, כפי שאוסצילוסקופ מצייר אותה</translation>
    </message>
    <message>
        <source>Frequency over time, as a scrolling heat map</source>
        <translation>תדר לאורך זמן, כמפת חום נגללת</translation>
    </message>
    <message>
        <source>Sparks thrown up by the beat, coloured by pitch</source>
        <translation>ניצוצות שהקצב מעיף, צבועים לפי גובה הצליל</translation>
    </message>
    <message>
        <source>Dolphins swimming in depth on a dot matrix, as a Pioneer head unit drew them, faster on the beat</source>
        <translation>דולפינים שוחים בעומק על מטריצת נקודות, כפי שמערכת Pioneer ציירה אותם, מהר יותר עם הקצב</translation>
    </message>
    <message>
        <source>Together</source>
        <translation>יחד</translation>
    </message>
    <message>
        <source>Instant</source>
        <translation>מיידי</translation>
    </message>
    <message>
        <source>Every speaker waits for the slowest</source>
        <translation>כל רמקול מחכה לאיטי ביותר</translation>
    </message>
    <message>
        <source>The fastest speakers play at once</source>
        <translation>הרמקולים המהירים מנגנים מיד</translation>
    </message>
    <message>
        <source>Muted</source>
        <translation>מושתק</translation>
    </message>
    <message>
        <source>1 app</source>
        <translation>יישום אחד</translation>
    </message>
    <message>
        <source>%lld apps</source>
        <translation>%lld יישומים</translation>
    </message>
    <message>
        <source>Playing · %@</source>
        <translation>מנגן · %@</translation>
    </message>
    <message>
        <source>Not playing · %@</source>
        <translation>לא מנגן · %@</translation>
    </message>
    <message>
        <source>Allow Ondrel to change app volumes</source>
        <translation>לאפשר ל־Ondrel לשנות את עוצמת היישומים</translation>
    </message>
    <message>
        <source>Show in Apps</source>
        <translation>הצגה ביישומים</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>ביטול השתקה</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>השתקה</translation>
    </message>
    <message>
        <source>Unmute the others</source>
        <translation>ביטול ההשתקה של האחרים</translation>
    </message>
    <message>
        <source>Hear only this</source>
        <translation>לשמוע רק את זה</translation>
    </message>
    <message>
        <source>In group %@</source>
        <translation>בקבוצה %@</translation>
    </message>
    <message>
        <source>Forget %@</source>
        <translation>לשכוח את %@</translation>
    </message>
    <message>
        <source>Muted · %@</source>
        <translation>מושתק · %@</translation>
    </message>
    <message>
        <source>Unmute group</source>
        <translation>ביטול השתקת הקבוצה</translation>
    </message>
    <message>
        <source>Mute group</source>
        <translation>השתקת הקבוצה</translation>
    </message>
    <message>
        <source>Edit members…</source>
        <translation>עריכת החברים…</translation>
    </message>
    <message>
        <source>Remove group</source>
        <translation>הסרת הקבוצה</translation>
    </message>
    <message>
        <source>Reset to automatic</source>
        <translation>חזרה לאוטומטי</translation>
    </message>
    <message>
        <source>Appearance: Auto</source>
        <translation>מראה: אוטומטי</translation>
    </message>
    <message>
        <source>Appearance: Light (Bone)</source>
        <translation>מראה: בהיר (Bone)</translation>
    </message>
    <message>
        <source>Appearance: Dark (Onyx)</source>
        <translation>מראה: כהה (Onyx)</translation>
    </message>
    <message>
        <source>Pause sync</source>
        <translation>השהיית הסנכרון</translation>
    </message>
    <message>
        <source>Start sync</source>
        <translation>התחלת הסנכרון</translation>
    </message>
    <message>
        <source>Space</source>
        <comment>The space bar, as a shortcut in the command palette</comment>
        <translation>רווח</translation>
    </message>
    <message>
        <source>Install the Ondrel driver</source>
        <translation>התקנת מנהל ההתקן של Ondrel</translation>
    </message>
    <message>
        <source>Show Outputs</source>
        <translation>הצגת היציאות</translation>
    </message>
    <message>
        <source>Show Apps</source>
        <translation>הצגת היישומים</translation>
    </message>
    <message>
        <source>Open Room</source>
        <translation>פתיחת החדר</translation>
    </message>
    <message>
        <source>Where your speakers stand</source>
        <translation>איפה הרמקולים שלך עומדים</translation>
    </message>
    <message>
        <source>Invite guests</source>
        <translation>הזמנת אורחים</translation>
    </message>
    <message>
        <source>Play on a friend's phone</source>
        <translation>ניגון בטלפון של חבר</translation>
    </message>
    <message>
        <source>Master equaliser…</source>
        <translation>אקולייזר ראשי…</translation>
    </message>
    <message>
        <source>New group…</source>
        <translation>קבוצה חדשה…</translation>
    </message>
    <message>
        <source>Pair an iPhone</source>
        <translation>צימוד iPhone</translation>
    </message>
    <message>
        <source>Ondrel Remote</source>
        <translation>Ondrel Remote</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>הגדרות…</translation>
    </message>
    <message>
        <source>About Ondrel</source>
        <translation>אודות Ondrel</translation>
    </message>
    <message>
        <source>Quit Ondrel</source>
        <translation>יציאה מ־Ondrel</translation>
    </message>
    <message>
        <source>Visualiser: None</source>
        <translation>הדמיה: ללא</translation>
    </message>
    <message>
        <source>Visualiser: %@</source>
        <translation>הדמיה: %@</translation>
    </message>
    <message>
        <source>Speakers: %@</source>
        <translation>רמקולים: %@</translation>
    </message>
    <message>
        <source>Keep slower speakers in sync</source>
        <translation>לשמור על רמקולים איטיים מסונכרנים</translation>
    </message>
    <message>
        <source>Show in menu bar</source>
        <translation>הצגה בשורת התפריטים</translation>
    </message>
    <message>
        <source>Keep a status item for quick access</source>
        <translation>סמל מצב לגישה מהירה</translation>
    </message>
    <message>
        <source>Open at login</source>
        <translation>פתיחה בכניסה למערכת</translation>
    </message>
    <message>
        <source>Start automatically, paused</source>
        <translation>הפעלה אוטומטית, מושהית</translation>
    </message>
    <message>
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message>
        <source>Add output · %@</source>
        <translation>הוספת יציאה · %@</translation>
    </message>
    <message>
        <source>Add output · AirPlay</source>
        <translation>הוספת יציאה · AirPlay</translation>
    </message>
    <message>
        <source>Add output · AirPlay · resolving…</source>
        <translation>הוספת יציאה · AirPlay · מאתר…</translation>
    </message>
    <message>
        <source>Add output · Google Cast · resolving…</source>
        <translation>הוספת יציאה · Google Cast · מאתר…</translation>
    </message>
    <message>
        <source>Add output · Google Cast · in use, playing %@</source>
        <translation>הוספת יציאה · Google Cast · בשימוש, מנגן את %@</translation>
    </message>
    <message>
        <source>Add output · Google Cast</source>
        <translation>הוספת יציאה · Google Cast</translation>
    </message>
    <message>
        <source>Equaliser…</source>
        <translation>אקולייזר…</translation>
    </message>
    <message>
        <source>Turn the equaliser off</source>
        <translation>כיבוי האקולייזר</translation>
    </message>
    <message>
        <source>Reset delay to %lld ms</source>
        <translation>איפוס ההשהיה ל־%lld ms</translation>
    </message>
    <message>
        <source>Measure how late this is…</source>
        <translation>מדידת האיחור של זה…</translation>
    </message>
    <message>
        <source>Forget measured delay</source>
        <translation>שכחת ההשהיה שנמדדה</translation>
    </message>
    <message>
        <source>Pair…</source>
        <translation>צימוד…</translation>
    </message>
    <message>
        <source>Enter password…</source>
        <translation>הזנת סיסמה…</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>חיבור מחדש</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>שינוי שם…</translation>
    </message>
    <message>
        <source>Reset name</source>
        <translation>איפוס השם</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>הפעלה</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>השבתה</translation>
    </message>
    <message>
        <source>Remove output</source>
        <translation>הסרת היציאה</translation>
    </message>
    <message>
        <source>General</source>
        <translation>כללי</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>מראה</translation>
    </message>
    <message>
        <source>About</source>
        <translation>אודות</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>לא עכשיו</translation>
    </message>
    <message>
        <source>Move Ondrel to Applications?</source>
        <translation>להעביר את Ondrel לתיקיית היישומים?</translation>
    </message>
    <message>
        <source>Ondrel is running straight from its AppImage. Copied into the Applications folder of your home folder, it gets an entry in your applications menu and one fixed place to open from.

Copying it takes a moment and only happens once.</source>
        <translation>Ondrel פועל ישירות מתוך ה־AppImage שלו. אחרי העתקה לתיקיית היישומים (Applications) שבתיקיית הבית, הוא יקבל רשומה בתפריט היישומים ומקום קבוע אחד שממנו ייפתח.

ההעתקה אורכת רגע וקורית פעם אחת בלבד.</translation>
    </message>
    <message>
        <source>Move to Applications</source>
        <translation>העברה ליישומים</translation>
    </message>
    <message>
        <source>Replace the installed Ondrel?</source>
        <translation>להחליף את Ondrel המותקן?</translation>
    </message>
    <message>
        <source>Applications has Ondrel %@ and this AppImage carries %@. Replacing it keeps the one you just downloaded.</source>
        <translation>בתיקיית היישומים נמצא Ondrel %@, וב־AppImage הזה נמצא %@. החלפה שומרת את הגרסה שהורדת זה עתה.</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>החלפה</translation>
    </message>
    <message>
        <source>Ondrel could not be opened from Applications: %@</source>
        <translation>לא ניתן היה לפתוח את Ondrel מתיקיית היישומים: %@</translation>
    </message>
    <message>
        <source>Ondrel could not be copied to Applications (%@). Copy the AppImage into the Applications folder of your home folder yourself, then open it from there.</source>
        <translation>לא ניתן היה להעתיק את Ondrel לתיקיית היישומים (%@). יש להעתיק בעצמך את ה־AppImage לתיקיית Applications שבתיקיית הבית, ואז לפתוח אותו משם.</translation>
    </message>
    <message>
        <source>The copy of Ondrel in Applications is still running and would not quit, so it has been left alone. Quit it and open this one again.</source>
        <translation>העותק של Ondrel בתיקיית היישומים עדיין פועל ולא נסגר, ולכן לא נגענו בו. יש לסגור אותו ולפתוח שוב את העותק הזה.</translation>
    </message>
    <message>
        <source>Ondrel is still running from its AppImage</source>
        <translation>Ondrel ממשיך לפעול מתוך ה־AppImage שלו</translation>
    </message>
    <message>
        <source>Add %@</source>
        <translation>הוספת %@</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>בהמתנה</translation>
    </message>
    <message>
        <source>Apps that can play sound</source>
        <translation>יישומים שיכולים להשמיע צליל</translation>
    </message>
    <message>
        <source>Looking for installed apps…</source>
        <translation>מחפשים יישומים מותקנים…</translation>
    </message>
    <message>
        <source>Mute %@</source>
        <translation>השתקה של %@</translation>
    </message>
    <message>
        <source>Bring the others back</source>
        <translation>להחזיר את האחרים</translation>
    </message>
    <message>
        <source>Hear only %@</source>
        <translation>לשמוע רק את %@</translation>
    </message>
    <message>
        <source>muted by %@</source>
        <translation>מושתק על ידי %@</translation>
    </message>
    <message>
        <source>held by a solo</source>
        <translation>מוחזק בגלל סולו</translation>
    </message>
    <message>
        <source>playing</source>
        <translation>מנגן</translation>
    </message>
    <message>
        <source>idle</source>
        <translation>שקט</translation>
    </message>
    <message>
        <source>%@ volume</source>
        <translation>עוצמה של %@</translation>
    </message>
    <message>
        <source>muted</source>
        <translation>מושתק</translation>
    </message>
    <message>
        <source>%@, not adjustable</source>
        <translation>%@, לא ניתן לכוונון</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>קבוצות</translation>
    </message>
    <message>
        <source>It has no apps, so nothing else changes.</source>
        <translation>אין בה יישומים, ולכן שום דבר אחר לא משתנה.</translation>
    </message>
    <message>
        <source>%@ at %@</source>
        <translation>%@ ב־%@</translation>
    </message>
    <message>
        <source>%@, %@ and %@</source>
        <translation>%@, %@ ו־%@</translation>
    </message>
    <message>
        <source>%@, and %lld more at their own levels</source>
        <translation>%@, ועוד %lld בעוצמות שלהם</translation>
    </message>
    <message>
        <source>It keeps its own level: %@.</source>
        <translation>הוא שומר על העוצמה שלו: %@.</translation>
    </message>
    <message>
        <source>Each keeps its own level: %@.</source>
        <translation>כל אחד שומר על העוצמה שלו: %@.</translation>
    </message>
    <message>
        <source>The group's mute goes away, so they play again.</source>
        <translation>השתקת הקבוצה מתבטלת, ולכן הם מנגנים שוב.</translation>
    </message>
    <message>
        <source>The group is at 100%, so nothing gets louder.</source>
        <translation>הקבוצה ב־100%, ולכן שום דבר לא נעשה חזק יותר.</translation>
    </message>
    <message>
        <source>Only the group's %@ goes away, so it gets louder.</source>
        <translation>רק ה־%@ של הקבוצה מתבטל, ולכן הוא נעשה חזק יותר.</translation>
    </message>
    <message>
        <source>Only the group's %@ goes away, so they get louder.</source>
        <translation>רק ה־%@ של הקבוצה מתבטל, ולכן הם נעשים חזקים יותר.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>שם</translation>
    </message>
    <message>
        <source>App volumes need your permission.</source>
        <translation>עוצמות היישומים צריכות את ההרשאה שלכם.</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>אישור</translation>
    </message>
    <message>
        <source>Every app</source>
        <translation>כל היישומים</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>קבוצה חדשה</translation>
    </message>
    <message>
        <source>Add
an app</source>
        <translation>הוספת
יישום</translation>
    </message>
    <message>
        <source>Add an app</source>
        <translation>הוספת יישום</translation>
    </message>
    <message>
        <source>Every output, on top of this computer’s volume</source>
        <translation>כל פלט, מעל עוצמת המחשב הזה</translation>
    </message>
    <message>
        <source>All</source>
        <translation>הכול</translation>
    </message>
    <message>
        <source>All apps, %lld playing</source>
        <translation>כל היישומים, %lld מנגנים</translation>
    </message>
    <message>
        <source>Show %@'s apps</source>
        <translation>הצגת היישומים של %@</translation>
    </message>
    <message>
        <source>at %@</source>
        <translation>ב־%@</translation>
    </message>
    <message>
        <source>right-click for more</source>
        <translation>לחיצה ימנית לעוד</translation>
    </message>
    <message>
        <source>Shows its apps. Return again renames it.</source>
        <translation>מציג את היישומים שלה. Return נוסף משנה את שמה.</translation>
    </message>
    <message>
        <source>Shows its apps</source>
        <translation>מציג את היישומים שלה</translation>
    </message>
    <message>
        <source>This group has no apps yet.</source>
        <translation>אין עדיין יישומים בקבוצה הזאת.</translation>
    </message>
    <message>
        <source>Edit members</source>
        <translation>עריכת חברים</translation>
    </message>
    <message>
        <source>Nothing is playing</source>
        <translation>שום דבר לא מתנגן</translation>
    </message>
    <message>
        <source>Apps appear here the moment they make a sound. Your saved levels still apply when they do.</source>
        <translation>יישומים מופיעים כאן ברגע שהם משמיעים צליל. העוצמות השמורות שלכם עדיין חלות כשזה קורה.</translation>
    </message>
    <message>
        <source>Let Ondrel set app volumes</source>
        <translation>אפשרו ל־Ondrel לקבוע עוצמות יישומים</translation>
    </message>
    <message>
        <source>Ondrel uses this only to turn each app up or down while it plays.</source>
        <translation>Ondrel משתמש בזה רק כדי להגביר או להנמיך כל יישום בזמן שהוא מנגן.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>המשך</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>לא עכשיו</translation>
    </message>
    <message>
        <source>App volumes are off</source>
        <translation>עוצמות היישומים כבויות</translation>
    </message>
    <message>
        <source>Ondrel isn't allowed to hear app audio, so it can't change it. Every app plays at its normal level, and Outputs works as before.</source>
        <translation>ל־Ondrel אין הרשאה לשמוע את שמע היישומים, ולכן הוא לא יכול לשנות אותו. כל יישום מנגן בעוצמה הרגילה, והפלטים פועלים כמו קודם.</translation>
    </message>
    <message>
        <source>App volumes stopped</source>
        <translation>עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>The sound server stopped answering Ondrel's mixer. Every app goes back to its normal level as soon as the sound server answers again, and Outputs works as before.</source>
        <translation>שרת הקול הפסיק לענות למערבל של Ondrel. כל יישום יחזור לעוצמה הרגילה שלו ברגע ששרת הקול יענה שוב, והפלטים עובדים כמו קודם.</translation>
    </message>
    <message>
        <source>Ondrel couldn't hear the apps it was set to change, so it let them go: every app plays at its normal level. This is how this computer behaves until a new permission takes effect.</source>
        <translation>Ondrel לא הצליח לשמוע את היישומים שהיה אמור לשנות, ולכן שחרר אותם: כל יישום מנגן בעוצמה הרגילה שלו. כך המחשב הזה מתנהג עד שהרשאה חדשה נכנסת לתוקף.</translation>
    </message>
    <message>
        <source>If you just allowed Ondrel, quit and reopen it, then try again.</source>
        <translation>אם זה עתה אישרתם את Ondrel, צאו ממנו ופתחו אותו מחדש, ואז נסו שוב.</translation>
    </message>
    <message>
        <source>Master equaliser · on</source>
        <translation>אקולייזר ראשי · פועל</translation>
    </message>
    <message>
        <source>Master equaliser</source>
        <translation>אקולייזר ראשי</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>כבוי</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>מותאם אישית</translation>
    </message>
    <message>
        <source>Master equaliser, %@</source>
        <translation>אקולייזר ראשי, %@</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>שינוי שם</translation>
    </message>
    <message>
        <source>Remove…</source>
        <translation>הסרה…</translation>
    </message>
    <message>
        <source>Name of %@</source>
        <translation>השם של %@</translation>
    </message>
    <message>
        <source>Remove %@?</source>
        <translation>להסיר את %@?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ביטול</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>יצירה</translation>
    </message>
    <message>
        <source>Evening</source>
        <translation>ערב</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>אוטומטית</translation>
    </message>
    <message>
        <source>Group level</source>
        <translation>עוצמה</translation>
    </message>
    <message>
        <source>Apps · each keeps its own level</source>
        <translation>יישומים · לכל אחד העוצמה שלו</translation>
    </message>
    <message>
        <source>Find any app</source>
        <translation>חיפוש כל יישום</translation>
    </message>
    <message>
        <source>Find any app to add, including ones that have not played</source>
        <translation>חיפוש יישום להוספה, גם כזה שעוד לא השמיע צליל</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>ניקוי</translation>
    </message>
    <message>
        <source>Your changes beat the rule and are kept.</source>
        <translation>השינויים שלך גוברים על הכלל ונשמרים.</translation>
    </message>
    <message>
        <source>Joined by the rule</source>
        <translation>צורף לפי הכלל</translation>
    </message>
    <message>
        <source>Removed by you</source>
        <translation>הוסר על ידך</translation>
    </message>
    <message>
        <source>Added by you</source>
        <translation>נוסף על ידך</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>מנגנים</translation>
    </message>
    <message>
        <source>Edit %@</source>
        <translation>עריכת %@</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>שמירה</translation>
    </message>
    <message>
        <source>Apps appear here once they have played on this computer. Find any app above to add it now.</source>
        <translation>יישומים מופיעים כאן אחרי שהשמיעו צליל במחשב הזה. אפשר לחפש למעלה כל יישום ולהוסיף אותו עכשיו.</translation>
    </message>
    <message>
        <source>No installed app called “%@”.</source>
        <translation>אין יישום מותקן בשם „%@”.</translation>
    </message>
    <message>
        <source>%lld of %lld members adjustable</source>
        <translation>%lld מתוך %lld חברים ניתנים לכוונון</translation>
    </message>
    <message>
        <source>plays at normal level</source>
        <translation>מנגן בעוצמה הרגילה</translation>
    </message>
    <message>
        <source>The sound server would not let Ondrel change this app, so it plays at its normal level</source>
        <translation>שרת הקול לא איפשר ל־Ondrel לשנות את היישום הזה, ולכן הוא מנגן בעוצמה הרגילה</translation>
    </message>
    <message>
        <source>plays %@</source>
        <translation>מנגן %@</translation>
    </message>
    <message>
        <source>Unmute %@, back to %@</source>
        <translation>ביטול השתקת %@, חזרה ל־%@</translation>
    </message>
    <message>
        <source>%lld percent</source>
        <translation>%lld אחוזים</translation>
    </message>
    <message>
        <source>%@, custom group, %@, %@</source>
        <translation>%@, קבוצה מותאמת, %@, %@</translation>
    </message>
    <message>
        <source>%@, automatic group, %@, %@</source>
        <translation>%@, קבוצה אוטומטית, %@, %@</translation>
    </message>
    <message>
        <source>App volumes need a newer system</source>
        <translation>עוצמות יישומים דורשות מערכת חדשה יותר</translation>
    </message>
    <message>
        <source>Outputs, sync and AirPlay work as usual.</source>
        <translation>פלטים, סנכרון ו־AirPlay פועלים כרגיל.</translation>
    </message>
    <message>
        <source>Allow it once in Ondrel's window; the system asks there. Outputs work without it.</source>
        <translation>אשרו פעם אחת בחלון של Ondrel; המערכת שואלת שם. הפלטים פועלים גם בלי זה.</translation>
    </message>
    <message>
        <source>Open Ondrel to allow</source>
        <translation>פתחו את Ondrel כדי לאשר</translation>
    </message>
    <message>
        <source>Ondrel isn't allowed to hear app audio, so every app plays at its normal level. Outputs work as before.</source>
        <translation>ל־Ondrel אין הרשאה לשמוע את שמע היישומים, ולכן כל יישום מנגן בעוצמה הרגילה. הפלטים פועלים כמו קודם.</translation>
    </message>
    <message>
        <source>Open Ondrel</source>
        <translation>פתיחת Ondrel</translation>
    </message>
    <message>
        <source>The sound server stopped answering. Every app goes back to its normal level as soon as it answers again.</source>
        <translation>שרת הקול הפסיק לענות. כל יישום יחזור לעוצמה הרגילה ברגע שיענה שוב.</translation>
    </message>
    <message>
        <source>Ondrel couldn't hear the apps it was set to change, so every app plays at its normal level. If you just allowed it, quit and reopen Ondrel.</source>
        <translation>Ondrel לא הצליח לשמוע את היישומים שהיה אמור לשנות, ולכן כל יישום מנגן בעוצמה הרגילה. אם זה עתה אישרתם, צאו מ־Ondrel ופתחו אותו מחדש.</translation>
    </message>
    <message>
        <source>Mixer</source>
        <translation>מערבל</translation>
    </message>
    <message>
        <source>Outputs Ctrl+1 · Apps Ctrl+2</source>
        <translation>פלטים Ctrl+1 · יישומים Ctrl+2</translation>
    </message>
    <message>
        <source>This computer has no microphone available.</source>
        <translation>אין במחשב הזה מיקרופון זמין.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>חזרה</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>ביטול התוצאה</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>התחלה</translation>
    </message>
    <message>
        <source>Use it</source>
        <translation>להשתמש בזה</translation>
    </message>
    <message>
        <source>Keep the room quiet for a moment. You will hear two short sweeps.</source>
        <translation>יש לשמור על שקט בחדר לרגע. יישמעו שתי סריקות קצרות.</translation>
    </message>
    <message>
        <source>Tap</source>
        <translation>הקשה</translation>
    </message>
    <message>
        <source>space bar works too</source>
        <translation>גם מקש הרווח עובד</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>A was tighter</source>
        <translation>A היה מהודק יותר</translation>
    </message>
    <message>
        <source>B was tighter</source>
        <translation>B היה מהודק יותר</translation>
    </message>
    <message>
        <source>Cannot tell them apart</source>
        <translation>אי אפשר להבחין ביניהם</translation>
    </message>
    <message>
        <source>How late is %@?</source>
        <translation>כמה מאחר %@?</translation>
    </message>
    <message>
        <source>Measured against %@.</source>
        <translation>נמדד ביחס ל־%@.</translation>
    </message>
    <message>
        <source>%@ ms behind %@</source>
        <translation>%@ אלפיות שנייה אחרי %@</translation>
    </message>
    <message>
        <source>The other outputs will wait this long so everything lands together. It becomes this output's delay, in place of the one set by ear.</source>
        <translation>שאר הפלטים ימתינו זמן זה כדי שהכול יגיע יחד. זו תהיה ההשהיה של הפלט הזה, במקום זו שנקבעה לפי האוזן.</translation>
    </message>
    <message>
        <source>The other outputs will wait this long so everything lands together. It becomes this output's delay.</source>
        <translation>שאר הפלטים ימתינו זמן זה כדי שהכול יגיע יחד. זו תהיה ההשהיה של הפלט הזה.</translation>
    </message>
    <message>
        <source>Listening to %@…</source>
        <translation>מקשיב ל־%@…</translation>
    </message>
    <message>
        <source>Tap the button in time with the click coming from **%@**.</source>
        <translation>יש להקיש על הכפתור בקצב הנקישה שמגיעה מ־**%@**.</translation>
    </message>
    <message>
        <source>%lld taps</source>
        <translation>%lld הקשות</translation>
    </message>
    <message>
        <source>· steady</source>
        <translation>· יציב</translation>
    </message>
    <message>
        <source>· keep going, a bit ragged</source>
        <translation>· להמשיך, עוד קצת לא אחיד</translation>
    </message>
    <message>
        <source>Play each one, then say which sounded tighter. Round %lld of %lld.</source>
        <translation>יש להשמיע כל אחד, ואז לומר איזה נשמע מהודק יותר. סבב %lld מתוך %lld.</translation>
    </message>
    <message>
        <source>%@ · off</source>
        <translation>%@ · כבוי</translation>
    </message>
    <message>
        <source>Band %lld</source>
        <translation>פס %lld</translation>
    </message>
    <message>
        <source>Not reconnected after the restart: %@.</source>
        <translation>לא חוברו מחדש אחרי ההפעלה מחדש: %@.</translation>
    </message>
    <message>
        <source>%@ removed ·</source>
        <translation>%@ הוסר ·</translation>
    </message>
    <message>
        <source>Every tab is %@</source>
        <translation>כל לשונית היא %@</translation>
    </message>
    <message>
        <source>Every tab plays through %@ itself, so Ondrel gets one source for all of them and can't tell one tab from another.</source>
        <translation>כל לשונית מתנגנת דרך %@ עצמו, ולכן Ondrel מקבל מקור אחד לכולן ואינו יכול להבחין בין לשונית ללשונית.</translation>
    </message>
    <message>
        <source>A call in a %@ tab moves with %@'s slider and stays out of Voice. A call app gets its own row.</source>
        <translation>שיחה בלשונית של %@ זזה עם פס העוצמה של %@ ונשארת מחוץ לקבוצה קול. אפליקציית שיחות מקבלת שורה משלה.</translation>
    </message>
    <message>
        <source>Why every tab in %@ shares one slider</source>
        <translation>למה כל הלשוניות ב־%@ חולקות פס עוצמה אחד</translation>
    </message>
    <message>
        <source>About %@ tabs</source>
        <translation>על הלשוניות של %@</translation>
    </message>
    <message>
        <source>Not measured yet — open Ondrel to sync it</source>
        <translation>עדיין לא נמדד — פתחו את Ondrel כדי לסנכרן</translation>
    </message>
    <message>
        <source>Every delay is measured against this one</source>
        <translation>כל השהיה נמדדת ביחס לפלט הזה</translation>
    </message>
    <message>
        <source>Double-click for full</source>
        <translation>לחיצה כפולה לעוצמה מלאה</translation>
    </message>
    <message>
        <source>Mute %@ · right-click to unmute the others again</source>
        <translation>השתקת %@ · לחיצה ימנית מחזירה את האחרים</translation>
    </message>
    <message>
        <source>Unmute %@ · right-click to hear only this</source>
        <translation>ביטול השתקה של %@ · לחיצה ימנית כדי לשמוע רק את זה</translation>
    </message>
    <message>
        <source>Mute %@ · right-click to hear only this</source>
        <translation>השתקה של %@ · לחיצה ימנית כדי לשמוע רק את זה</translation>
    </message>
    <message>
        <source>not muted</source>
        <translation>לא מושתק</translation>
    </message>
    <message>
        <source>not measured yet</source>
        <translation>עדיין לא נמדד</translation>
    </message>
    <message>
        <source>reference</source>
        <translation>ייחוס</translation>
    </message>
    <message>
        <source>Add output</source>
        <translation>הוספת פלט</translation>
    </message>
    <message>
        <source>Ondrel</source>
        <translation>Ondrel</translation>
    </message>
    <message>
        <source>Send to outputs</source>
        <translation>שליחה לפלטים</translation>
    </message>
    <message>
        <source>Master</source>
        <translation>ראשי</translation>
    </message>
    <message>
        <source>Master volume, every output</source>
        <translation>עוצמה ראשית, כל הפלטים</translation>
    </message>
    <message>
        <source>Ondrel’s capture device</source>
        <translation>התקן הלכידה של Ondrel</translation>
    </message>
    <message>
        <source>More</source>
        <translation>עוד</translation>
    </message>
    <message>
        <source>Search…</source>
        <translation>חיפוש…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>בדיקת עדכונים…</translation>
    </message>
    <message>
        <source>%lld is the most</source>
        <translation>%lld לכל היותר</translation>
    </message>
    <message>
        <source>All in use</source>
        <translation>כולם בשימוש</translation>
    </message>
    <message>
        <source>%lld nearby</source>
        <translation>%lld בקרבת מקום</translation>
    </message>
    <message>
        <source>resolving…</source>
        <translation>מאתר…</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>בשימוש</translation>
    </message>
    <message>
        <source>%lld% of every output, on top of the computer’s volume · double-click for full</source>
        <translation>%lld% מכל פלט, מעל עוצמת המחשב · לחיצה כפולה לעוצמה מלאה</translation>
    </message>
    <message>
        <source>Master equaliser on · %@</source>
        <translation>אקולייזר ראשי פועל · %@</translation>
    </message>
    <message>
        <source>Master equaliser off</source>
        <translation>אקולייזר ראשי כבוי</translation>
    </message>
    <message>
        <source>on, %@</source>
        <translation>פועל, %@</translation>
    </message>
    <message>
        <source>off</source>
        <translation>כבוי</translation>
    </message>
    <message>
        <source>Stop sending</source>
        <translation>הפסקת השליחה</translation>
    </message>
    <message>
        <source>Start sending</source>
        <translation>התחלת השליחה</translation>
    </message>
    <message>
        <source>%@ · 48 kHz</source>
        <translation>%@ · 48 kHz</translation>
    </message>
    <message>
        <source>No outputs yet · app volumes stopped</source>
        <translation>אין עדיין פלטים · עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>No outputs yet</source>
        <translation>אין עדיין פלטים</translation>
    </message>
    <message>
        <source>In sync · 1 output · spread %lld ms</source>
        <translation>מסונכרן · פלט אחד · פיזור %lld ms</translation>
    </message>
    <message>
        <source>In sync · %lld outputs · spread %lld ms</source>
        <translation>מסונכרן · %lld פלטים · פיזור %lld ms</translation>
    </message>
    <message>
        <source>In sync · 1 output · app volumes stopped</source>
        <translation>מסונכרן · פלט אחד · עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>In sync · %lld outputs · app volumes stopped</source>
        <translation>מסונכרן · %lld פלטים · עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>Paused · 1 output · app volumes stopped</source>
        <translation>מושהה · פלט אחד · עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>Paused · %lld outputs · app volumes stopped</source>
        <translation>מושהה · %lld פלטים · עוצמות היישומים נעצרו</translation>
    </message>
    <message>
        <source>Paused · 1 output</source>
        <translation>מושהה · פלט אחד</translation>
    </message>
    <message>
        <source>Paused · %lld outputs</source>
        <translation>מושהה · %lld פלטים</translation>
    </message>
    <message>
        <source>Ondrel, sending, needs attention</source>
        <translation>Ondrel, שולח, דורש תשומת לב</translation>
    </message>
    <message>
        <source>Ondrel, sending</source>
        <translation>Ondrel, שולח</translation>
    </message>
    <message>
        <source>Ondrel, not sending, needs attention</source>
        <translation>Ondrel, לא שולח, דורש תשומת לב</translation>
    </message>
    <message>
        <source>Ondrel, not sending</source>
        <translation>Ondrel, לא שולח</translation>
    </message>
    <message>
        <source>Hear every app</source>
        <translation>לשמוע את כל היישומים</translation>
    </message>
    <message>
        <source>Mute %@ · right-click to hear every app again</source>
        <translation>השתקת %@ · לחיצה ימנית משמיעה שוב את כל היישומים</translation>
    </message>
    <message>
        <source>%@ · right-click to hear only this</source>
        <translation>%@ · לחיצה ימנית לשמוע רק את זה</translation>
    </message>
    <message>
        <source>double-click for full</source>
        <translation>לחיצה כפולה לעוצמה מלאה</translation>
    </message>
    <message>
        <source>Unmute %@</source>
        <translation>ביטול השתקה של %@</translation>
    </message>
    <message>
        <source>Unmutes the group</source>
        <translation>מבטל את השתקת הקבוצה</translation>
    </message>
    <message>
        <source>Mutes the group</source>
        <translation>משתיק את הקבוצה</translation>
    </message>
    <message>
        <source>The mixer works under the computer’s own volume and never changes it</source>
        <translation>המערבל פועל מתחת לעוצמה של המחשב עצמו ואף פעם לא משנה אותה</translation>
    </message>
    <message>
        <source>Nothing is playing. Saved levels apply the moment an app makes a sound.</source>
        <translation>שום דבר לא מתנגן. העוצמות השמורות חלות ברגע שיישום משמיע צליל.</translation>
    </message>
    <message>
        <source>Open the mixer</source>
        <translation>פתיחת המערבל</translation>
    </message>
    <message>
        <source>Search, not playing, edit groups</source>
        <translation>חיפוש, לא מנגנים, עריכת קבוצות</translation>
    </message>
    <message>
        <source>Computer volume %lld%, unchanged</source>
        <translation>עוצמת המחשב %lld%, ללא שינוי</translation>
    </message>
    <message>
        <source>Search Ondrel</source>
        <translation>חיפוש ב־Ondrel</translation>
    </message>
    <message>
        <source>Search %@</source>
        <translation>חיפוש ב־%@</translation>
    </message>
    <message>
        <source>Search outputs, apps, settings and actions</source>
        <translation>חיפוש יציאות, יישומים, הגדרות ופעולות</translation>
    </message>
    <message>
        <source>Nothing here.</source>
        <translation>אין כאן כלום.</translation>
    </message>
    <message>
        <source>Nothing matches “%@”.</source>
        <translation>אין התאמה ל־„%@”.</translation>
    </message>
    <message>
        <source>Back · Backspace</source>
        <translation>חזרה · Backspace</translation>
    </message>
    <message>
        <source>move</source>
        <translation>מעבר</translation>
    </message>
    <message>
        <source>open</source>
        <translation>פתיחה</translation>
    </message>
    <message>
        <source>run</source>
        <translation>הפעלה</translation>
    </message>
    <message>
        <source>back</source>
        <translation>חזרה</translation>
    </message>
    <message>
        <source>close</source>
        <translation>סגירה</translation>
    </message>
    <message>
        <source>toggle</source>
        <translation>הצגה/הסתרה</translation>
    </message>
    <message>
        <source>DELAY</source>
        <translation>השהיה</translation>
    </message>
    <message>
        <source>%lld milliseconds</source>
        <translation>%lld אלפיות שנייה</translation>
    </message>
    <message>
        <source>Delay · drag up or down · double-click for the measured delay</source>
        <translation>השהיה · גרירה למעלה או למטה · לחיצה כפולה להשהיה שנמדדה</translation>
    </message>
    <message>
        <source>Name for %@</source>
        <translation>שם עבור %@</translation>
    </message>
    <message>
        <source>%@ delay</source>
        <translation>השהיה של %@</translation>
    </message>
    <message>
        <source>%@: %@. Show the notice</source>
        <translation>%@: %@. הצגת ההודעה</translation>
    </message>
    <message>
        <source>%@: %@</source>
        <translation>%@: %@</translation>
    </message>
    <message>
        <source>Connect %@</source>
        <translation>חיבור %@</translation>
    </message>
    <message>
        <source>Blocked by that Mac</source>
        <translation>חסום על ידי המק ההוא</translation>
    </message>
    <message>
        <source>Not allowed</source>
        <translation>לא מורשה</translation>
    </message>
    <message>
        <source>Needs password</source>
        <translation>דורש סיסמה</translation>
    </message>
    <message>
        <source>Keeps trying…</source>
        <translation>ממשיך לנסות…</translation>
    </message>
    <message>
        <source>Allow on that Mac</source>
        <translation>יש לאשר במק ההוא</translation>
    </message>
    <message>
        <source>Blocked by firewall</source>
        <translation>חסום בחומת האש</translation>
    </message>
    <message>
        <source>In use on the TV</source>
        <translation>בשימוש בטלוויזיה</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>מנותק</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>לא מקוון</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>מושהה</translation>
    </message>
    <message>
        <source>Won't play</source>
        <translation>לא מנגן</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>מתחיל…</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>מסתנכרן</translation>
    </message>
    <message>
        <source>Buffering</source>
        <translation>טוען</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>מתחבר</translation>
    </message>
    <message>
        <source>Grouped</source>
        <translation>בקבוצה</translation>
    </message>
    <message>
        <source>Won't sync</source>
        <translation>לא מסתנכרן</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>לא זמין</translation>
    </message>
    <message>
        <source>Hear the others again</source>
        <translation>להשמיע שוב את האחרים</translation>
    </message>
    <message>
        <source>%lld</source>
        <translation>%lld</translation>
    </message>
    <message>
        <source>NOT CONNECTED</source>
        <translation>לא מחובר</translation>
    </message>
    <message>
        <source>REFERENCE</source>
        <translation>ייחוס</translation>
    </message>
    <message>
        <source>DISABLED</source>
        <translation>מושבת</translation>
    </message>
    <message>
        <source>CONNECTING</source>
        <translation>מתחבר</translation>
    </message>
    <message>
        <source>BY EAR %@</source>
        <translation>לפי האוזן %@</translation>
    </message>
    <message>
        <source>SYNCED</source>
        <translation>מסונכרן</translation>
    </message>
    <message>
        <source>REPORTED</source>
        <translation>מדווח</translation>
    </message>
    <message>
        <source>NOT SYNCED</source>
        <translation>לא מסונכרן</translation>
    </message>
    <message>
        <source>%@ · click to read it again</source>
        <translation>%@ · לחיצה כדי לקרוא שוב</translation>
    </message>
    <message>
        <source>Right-click to unmute the others again</source>
        <translation>לחיצה ימנית כדי לבטל שוב את השתקת האחרים</translation>
    </message>
    <message>
        <source>Equaliser for %@ · off</source>
        <translation>אקולייזר של %@ · כבוי</translation>
    </message>
    <message>
        <source>Equaliser for %@ · %@</source>
        <translation>אקולייזר של %@ · %@</translation>
    </message>
    <message>
        <source>Reference — every delay is measured against this one</source>
        <translation>ייחוס — כל השהיה נמדדת ביחס אליו</translation>
    </message>
    <message>
        <source>Not synced yet · measure how late %@ is</source>
        <translation>עוד לא מסונכרן · מדידה של כמה %@ מאחר</translation>
    </message>
    <message>
        <source>Measure how late %@ is</source>
        <translation>מדידה של כמה %@ מאחר</translation>
    </message>
    <message>
        <source>Drag to move %@, or onto the well to remove it</source>
        <translation>גרירה כדי להזיז את %@, או אל הבאר כדי להסיר אותו</translation>
    </message>
    <message>
        <source>NEARBY</source>
        <translation>בסביבה</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>הוספה</translation>
    </message>
    <message>
        <source>ADD</source>
        <translation>הוספה</translation>
    </message>
    <message>
        <source>Nearby, not in the mix — Add patches it in</source>
        <translation>בסביבה, לא במיקס — הוספה מחברת אותו</translation>
    </message>
    <message>
        <source>Nearby: %@, %@, not in the mix</source>
        <translation>בסביבה: %@, %@, לא במיקס</translation>
    </message>
    <message>
        <source>Connected now, paired %@</source>
        <translation>מחובר עכשיו, צומד ב־%@</translation>
    </message>
    <message>
        <source>Last connected %@, paired %@</source>
        <translation>התחבר לאחרונה %@, צומד ב־%@</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>גל</translation>
    </message>
    <message>
        <source>Always light, whatever your computer is set to.</source>
        <translation>תמיד בהיר, בלי קשר להגדרת המחשב.</translation>
    </message>
    <message>
        <source>Always dark, whatever your computer is set to.</source>
        <translation>תמיד כהה, בלי קשר להגדרת המחשב.</translation>
    </message>
    <message>
        <source>Matches your computer. It's light right now.</source>
        <translation>תואם למחשב. כרגע בהיר.</translation>
    </message>
    <message>
        <source>Matches your computer. It's dark right now.</source>
        <translation>תואם למחשב. כרגע כהה.</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>שפה</translation>
    </message>
    <message>
        <source>Speakers</source>
        <translation>רמקולים</translation>
    </message>
    <message>
        <source>Driver name</source>
        <translation>שם מנהל ההתקן</translation>
    </message>
    <message>
        <source>This desktop shows no status icons; a tray extension (such as AppIndicator) shows it</source>
        <translation>שולחן העבודה הזה לא מציג סמלי מצב; הרחבת מגש (כמו AppIndicator) מציגה אותו</translation>
    </message>
    <message>
        <source>They play together, as late as the slowest</source>
        <translation>הם מנגנים יחד, באיחור של האיטי ביותר</translation>
    </message>
    <message>
        <source>Each plays as early as it can</source>
        <translation>כל אחד מנגן מוקדם ככל שהוא יכול</translation>
    </message>
    <message>
        <source>Ondrel uses the new name from its next start</source>
        <translation>Ondrel ישתמש בשם החדש מההפעלה הבאה שלו</translation>
    </message>
    <message>
        <source>What Ondrel calls its capture device</source>
        <translation>איך Ondrel קורא להתקן הלכידה שלו</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>הפעלה מחדש</translation>
    </message>
    <message>
        <source>Ondrel switches when it restarts</source>
        <translation>Ondrel יתחלף כשיופעל מחדש</translation>
    </message>
    <message>
        <source>Follows your computer</source>
        <translation>לפי המחשב</translation>
    </message>
    <message>
        <source>Whatever your computer is set to</source>
        <translation>בלי קשר להגדרת המחשב</translation>
    </message>
    <message>
        <source>No iPhone is paired. Open Ondrel Remote on an iPhone on this Wi-Fi, tap this computer, and type the code it shows.</source>
        <translation>אין iPhone מצומד. פתחו את Ondrel Remote ב־iPhone שמחובר לרשת ה־Wi-Fi הזו, הקישו על המחשב הזה והקלידו את הקוד שמוצג בו.</translation>
    </message>
    <message>
        <source>An iPhone that hasn’t connected for 90 days is removed on its own.</source>
        <translation>iPhone שלא התחבר 90 יום מוסר מעצמו.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>הסרה</translation>
    </message>
    <message>
        <source>Unpair this iPhone. It asks for a code next time.</source>
        <translation>ביטול הצימוד של ה־iPhone. בפעם הבאה הוא יבקש קוד.</translation>
    </message>
    <message>
        <source>Plays one capture through up to eight outputs at once and holds them in time. Each output carries its own delay, up to five seconds either way, measured against whichever output sits earliest.</source>
        <translation>מנגן לכידה אחת דרך עד שמונה יציאות בבת אחת ושומר עליהן מתוזמנות. לכל יציאה השהיה משלה, עד חמש שניות לכל כיוון, שנמדדת ביחס ליציאה המוקדמת ביותר.</translation>
    </message>
    <message>
        <source>System audio is captured through a virtual output of your sound server.</source>
        <translation>שמע המערכת נלכד דרך יציאה וירטואלית של שרת הקול שלך.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>סיום</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>הגדרות</translation>
    </message>
    <message>
        <source>No one joined? Allow incoming TCP connections on port %lld in this computer's firewall.</source>
        <translation>אף אחד לא הצטרף? יש לאפשר חיבורי TCP נכנסים בפורט %lld בחומת האש של המחשב הזה.</translation>
    </message>
    <message>
        <source>QR code for %@</source>
        <translation>קוד QR עבור %@</translation>
    </message>
    <message>
        <source>%lld of %lld phones joined</source>
        <translation>%lld מתוך %lld טלפונים הצטרפו</translation>
    </message>
    <message>
        <source>Pair with %@</source>
        <translation>צימוד עם %@</translation>
    </message>
    <message>
        <source>Enter the code showing on %@.</source>
        <translation>יש להזין את הקוד שמופיע על %@.</translation>
    </message>
    <message>
        <source>Ask %@ to show its code…</source>
        <translation>מבקשים מ־%@ להציג את הקוד שלו…</translation>
    </message>
    <message>
        <source>%@ requires a password</source>
        <translation>%@ דורש סיסמה</translation>
    </message>
    <message>
        <source>receiver</source>
        <translation>מקלט</translation>
    </message>
    <message>
        <source>%@ does not allow this computer. On it, open System Settings → General → AirDrop &amp; Handoff → AirPlay Receiver and set “Allow AirPlay for” to “Anyone on the same network”.</source>
        <translation>%@ אינו מתיר את המחשב הזה. בו, יש לפתוח את הגדרות המערכת ← כללי ← AirDrop ו־Handoff ← מקלט AirPlay ולהגדיר את „לאפשר AirPlay עבור” ל„כל אחד באותה רשת”.</translation>
    </message>
    <message>
        <source>cannot launch pairing: %@</source>
        <translation>אי אפשר להפעיל את הצימוד: %@</translation>
    </message>
    <message>
        <source>Wrong code — try again</source>
        <translation>קוד שגוי — כדאי לנסות שוב</translation>
    </message>
    <message>
        <source>pairing ended (%@)</source>
        <translation>הצימוד הסתיים (%@)</translation>
    </message>
    <message>
        <source>Notifications</source>
        <comment>An automatic app group</comment>
        <translation>התראות</translation>
    </message>
    <message>
        <source>Music</source>
        <comment>An automatic app group</comment>
        <translation>מוזיקה</translation>
    </message>
    <message>
        <source>Voice</source>
        <comment>An automatic app group, for calls</comment>
        <translation>שיחות</translation>
    </message>
    <message>
        <source>Alert sounds</source>
        <translation>צלילי התראה</translation>
    </message>
    <message>
        <source>AirPlay to this computer</source>
        <translation>AirPlay למחשב הזה</translation>
    </message>
    <message>
        <source>Muted, returns to %@</source>
        <comment>An app's own mute</comment>
        <translation>מושתק, יחזור ל־%@</translation>
    </message>
    <message>
        <source>muted</source>
        <comment>A muted group in an app's level sum</comment>
        <translation>מושתק</translation>
    </message>
    <message>
        <source>%lld percent</source>
        <comment>An app's own level, spoken</comment>
        <translation>%lld אחוז</translation>
    </message>
    <message>
        <source>%@, muted</source>
        <comment>An app muted itself, spoken</comment>
        <translation>%@, מושתק</translation>
    </message>
    <message>
        <source>%@, muted by %@</source>
        <comment>An app muted by a group, spoken</comment>
        <translation>%@, מושתק על ידי %@</translation>
    </message>
    <message>
        <source>%@, plays at %lld percent because of %@</source>
        <comment>An app lowered by groups, spoken</comment>
        <translation>%@, מנגן ב־%lld אחוז בגלל %@</translation>
    </message>
    <message>
        <source>This build of Ondrel does not carry the driver.</source>
        <translation>הגרסה הזו של Ondrel לא כוללת את מנהל ההתקן.</translation>
    </message>
    <message>
        <source>Installation was cancelled.</source>
        <translation>ההתקנה בוטלה.</translation>
    </message>
    <message>
        <source>The installer did not finish.</source>
        <translation>ההתקנה לא הסתיימה.</translation>
    </message>
    <message>
        <source>%@ and %@</source>
        <comment>Joins two items of a list</comment>
        <translation>%@ ו%@</translation>
    </message>
    <message>
        <source>the stage %1 degrees wide</source>
        <translation>הבמה ברוחב %1 מעלות</translation>
    </message>
    <message>
        <source>%1 degrees from ahead</source>
        <translation>%1 מעלות מהכיוון שלפניך</translation>
    </message>
    <message>
        <source>Other rooms</source>
        <translation>חדרים אחרים</translation>
    </message>
    <message>
        <source>DROP TO MOVE IT OUT</source>
        <translation>שחררו כדי להעביר החוצה</translation>
    </message>
    <message>
        <source>OTHER ROOMS</source>
        <translation>חדרים אחרים</translation>
    </message>
    <message>
        <source>OTHER</source>
        <translation>אחר</translation>
    </message>
    <message>
        <source>in another room</source>
        <translation>בחדר אחר</translation>
    </message>
    <message>
        <source>in the %1</source>
        <translation>ב־%1</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>אין</translation>
    </message>
</context>
<context>
    <name>PaletteItem</name>
    <message>
        <source>Needs attention</source>
        <translation>דורש תשומת לב</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>חיבור</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>פלטים</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>יישומים</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>קבוצות</translation>
    </message>
    <message>
        <source>Commands</source>
        <translation>פקודות</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>הגדרות</translation>
    </message>
    <message>
        <source>Notice</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>הודעה</translation>
    </message>
    <message>
        <source>Output</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>פלט</translation>
    </message>
    <message>
        <source>App</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>יישום</translation>
    </message>
    <message>
        <source>Group</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>קבוצה</translation>
    </message>
    <message>
        <source>Command</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>פקודה</translation>
    </message>
    <message>
        <source>Setting</source>
        <comment>The kind of a search result in the palette</comment>
        <translation>הגדרה</translation>
    </message>
</context>
<context>
    <name>PlaceTiles</name>
    <message>
        <source>Measured from your seat</source>
        <translation>נמדד מהמושב שלך</translation>
    </message>
    <message>
        <source>Drag round to turn it</source>
        <translation>יש לגרור במעגל כדי לסובב</translation>
    </message>
    <message>
        <source>Drag sideways, nearer or farther</source>
        <translation>יש לגרור הצידה, קרוב יותר או רחוק יותר</translation>
    </message>
    <message>
        <source>Drag up or down</source>
        <translation>יש לגרור למעלה או למטה</translation>
    </message>
    <message>
        <source>Swipe up or down to change</source>
        <translation>יש להחליק למעלה או למטה כדי לשנות</translation>
    </message>
</context>
<context>
    <name>RemotePairingPanel</name>
    <message>
        <source>Type this code on the iPhone.</source>
        <translation>יש להקליד את הקוד הזה ב־iPhone.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ביטול</translation>
    </message>
    <message>
        <source>%1 wants to pair</source>
        <translation>%1 רוצה להתצמד</translation>
    </message>
</context>
<context>
    <name>RoomWindow</name>
    <message>
        <source>Use the room</source>
        <translation>שימוש בחדר</translation>
    </message>
    <message>
        <source>On</source>
        <translation>פועל</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>כבוי</translation>
    </message>
    <message>
        <source>Pan the music by where each speaker stands: on</source>
        <translation>פיזור המוזיקה לפי מקום כל רמקול: פועל</translation>
    </message>
    <message>
        <source>Pan the music by where each speaker stands: off</source>
        <translation>פיזור המוזיקה לפי מקום כל רמקול: כבוי</translation>
    </message>
    <message>
        <source>Each speaker plays its share of your music's left and right, timed to reach your seat together.</source>
        <translation>כל רמקול מנגן את חלקו בשמאל ובימין של המוזיקה, מתוזמן כך שהצליל יגיע למושב שלך יחד.</translation>
    </message>
    <message>
        <source>Off, so every speaker plays plain stereo with its synced delay.</source>
        <translation>כבוי, כך שכל רמקול מנגן סטריאו רגיל עם ההשהיה המסונכרנת שלו.</translation>
    </message>
    <message>
        <source>Room</source>
        <translation>חדר</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>תוכנית</translation>
    </message>
    <message>
        <source>Look down on the stage from above</source>
        <translation>מבט על הבמה מלמעלה</translation>
    </message>
    <message>
        <source>Dome</source>
        <translation>כיפה</translation>
    </message>
    <message>
        <source>Tip the stage back to show how high each speaker stands</source>
        <translation>הטיית הבמה לאחור כדי להראות את גובה כל רמקול</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>התאמה</translation>
    </message>
    <message>
        <source>Fit every speaker in the stage again</source>
        <translation>התאמת כל הרמקולים לבמה מחדש</translation>
    </message>
    <message>
        <source>Measure from your seat</source>
        <translation>מדידה מהמושב שלך</translation>
    </message>
    <message>
        <source>Measure from the iPhone remote. Its microphone listens from your seat.</source>
        <translation>מדידה מהשלט ב־iPhone. המיקרופון שלו מקשיב מהמושב שלך.</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>סלון</translation>
    </message>
    <message>
        <source>Facing front</source>
        <translation>פונה קדימה</translation>
    </message>
    <message>
        <source>Turned %1° left</source>
        <translation>מסובב %1° שמאלה</translation>
    </message>
    <message>
        <source>Turned %1° right</source>
        <translation>מסובב %1° ימינה</translation>
    </message>
    <message>
        <source>THIS ROOM</source>
        <translation>החדר הזה</translation>
    </message>
    <message>
        <source>Not placed</source>
        <translation>לא הוצב</translation>
    </message>
    <message>
        <source>Add an output in the main window.</source>
        <translation>אפשר להוסיף פלט בחלון הראשי.</translation>
    </message>
    <message>
        <source>OTHER ROOMS</source>
        <translation>חדרים אחרים</translation>
    </message>
    <message>
        <source>Elsewhere</source>
        <translation>במקום אחר</translation>
    </message>
    <message>
        <source>Drop a speaker on the shelf to move it out.</source>
        <translation>אפשר לגרור רמקול אל המדף כדי להוציא אותו.</translation>
    </message>
    <message>
        <source>LISTENER</source>
        <translation>מאזין</translation>
    </message>
    <message>
        <source>Your seat</source>
        <translation>המושב שלך</translation>
    </message>
    <message>
        <source>Place your speakers around you and Ondrel pans the music to match.</source>
        <translation>מציבים את הרמקולים סביבך ו־Ondrel מפזר את המוזיקה בהתאם.</translation>
    </message>
    <message>
        <source>While the room is off, every speaker plays plain stereo, just as it does now.</source>
        <translation>כל עוד החדר כבוי, כל רמקול מנגן סטריאו רגיל, בדיוק כמו עכשיו.</translation>
    </message>
    <message>
        <source>DRAG UP TO TILT · SCROLL TO ZOOM · ARROWS NUDGE 10 CM · SHIFT-DRAG FOR HEIGHT</source>
        <translation>גרירה למעלה להטיה · גלילה לזום · חיצים מזיזים 10 ס״מ · גרירה עם Shift לגובה</translation>
    </message>
    <message>
        <source>ARROWS NUDGE 10 CM · SHIFT-DRAG FOR HEIGHT</source>
        <translation>חיצים מזיזים 10 ס״מ · גרירה עם Shift לגובה</translation>
    </message>
    <message>
        <source>SHIFT-DRAG FOR HEIGHT</source>
        <translation>גרירה עם Shift לגובה</translation>
    </message>
</context>
<context>
    <name>Sheets</name>
    <message>
        <source>Invite guests</source>
        <translation>הזמנת אורחים</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>סיום</translation>
    </message>
    <message>
        <source>Guests point their camera here, or open</source>
        <translation>האורחים מכוונים לכאן את המצלמה, או פותחים</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>העתקה</translation>
    </message>
    <message>
        <source>This computer has no network address a phone can reach.</source>
        <translation>למחשב הזה אין כתובת רשת שטלפון יכול להגיע אליה.</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>הועתק</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>קוד</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ביטול</translation>
    </message>
    <message>
        <source>Pair</source>
        <translation>צימוד</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>סיסמה</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>התחברות</translation>
    </message>
    <message>
        <source>It refused the password saved here. Enter the current one.</source>
        <translation>הוא דחה את הסיסמה השמורה כאן. יש להזין את הנוכחית.</translation>
    </message>
    <message>
        <source>It is the AirPlay password set on that device. It is kept in your keyring.</source>
        <translation>זו סיסמת ה־AirPlay שהוגדרה במכשיר ההוא. היא נשמרת במחזיק המפתחות שלך.</translation>
    </message>
</context>
<context>
    <name>StageCards</name>
    <message>
        <source>Share of your music</source>
        <translation>החלק שלו במוזיקה שלך</translation>
    </message>
    <message>
        <source>%1 percent left, %2 percent right</source>
        <translation>%1 אחוז שמאל, %2 אחוז ימין</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>סגירה</translation>
    </message>
    <message>
        <source>Exact position</source>
        <translation>מיקום מדויק</translation>
    </message>
    <message>
        <source>EXACT</source>
        <translation>מדויק</translation>
    </message>
    <message>
        <source>%1 · plays mostly your left</source>
        <translation>%1 · מנגן בעיקר את השמאל שלך</translation>
    </message>
    <message>
        <source>%1 · plays mostly your right</source>
        <translation>%1 · מנגן בעיקר את הימין שלך</translation>
    </message>
    <message>
        <source>%1 · plays both sides</source>
        <translation>%1 · מנגן את שני הצדדים</translation>
    </message>
    <message>
        <source>%1 · %2 dB · %3 ms to you</source>
        <translation>%1 · %2 dB · %3 ms עד אליך</translation>
    </message>
    <message>
        <source>In another room</source>
        <translation>בחדר אחר</translation>
    </message>
    <message>
        <source>In the %1</source>
        <translation>ב%1</translation>
    </message>
    <message>
        <source>X, ACROSS</source>
        <translation>X, לרוחב</translation>
    </message>
    <message>
        <source>Y, TO THE BACK</source>
        <translation>Y, לאחור</translation>
    </message>
    <message>
        <source>Z, UP</source>
        <translation>Z, למעלה</translation>
    </message>
    <message>
        <source>m</source>
        <comment>Meters, after a number</comment>
        <translation>מ׳</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>סטריאו</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>מונו</translation>
    </message>
    <message>
        <source>Plays in stereo</source>
        <translation>מנגן בסטריאו</translation>
    </message>
    <message>
        <source>Plays in mono</source>
        <translation>מנגן במונו</translation>
    </message>
    <message>
        <source>Aim</source>
        <translation>כיוון</translation>
    </message>
    <message>
        <source>Point the phone at the speaker to set which way it is.</source>
        <translation>מכוונים את הטלפון אל הרמקול כדי לקבוע את כיוונו.</translation>
    </message>
    <message>
        <source>Other room</source>
        <translation>חדר אחר</translation>
    </message>
    <message>
        <source>Off the stage. It plays plain stereo at its own level and keeps its synced delay.</source>
        <translation>מחוץ לבמה. הוא מנגן סטריאו רגיל בעוצמה שלו ושומר על ההשהיה המסונכרנת.</translation>
    </message>
    <message>
        <source>Bring it onto the stage</source>
        <translation>החזרה לבמה</translation>
    </message>
    <message>
        <source>%1 · not on the stage yet</source>
        <translation>%1 · עדיין לא על הבמה</translation>
    </message>
    <message>
        <source>Put it on the stage, then drag it to where it really is.</source>
        <translation>מציבים אותו על הבמה, ואז גוררים אותו למקום שבו הוא באמת נמצא.</translation>
    </message>
    <message>
        <source>Put it in front of you</source>
        <translation>הצבה לפניך</translation>
    </message>
    <message>
        <source>Spread to Focus</source>
        <translation>מפיזור למיקוד</translation>
    </message>
    <message>
        <source>%1 percent focus</source>
        <translation>%1 אחוז מיקוד</translation>
    </message>
    <message>
        <source>%1° wide · %2</source>
        <translation>רוחב %1° · %2</translation>
    </message>
    <message>
        <source>Stereo stage</source>
        <translation>במת סטריאו</translation>
    </message>
    <message>
        <source>Spread</source>
        <translation>פיזור</translation>
    </message>
    <message>
        <source>Focus</source>
        <translation>מיקוד</translation>
    </message>
    <message>
        <source>Fly a sound</source>
        <translation>הטסת צליל</translation>
    </message>
    <message>
        <source>Measure from your seat</source>
        <translation>מדידה מהמושב שלך</translation>
    </message>
    <message>
        <source>Measure on the iPhone</source>
        <translation>מדידה ב־iPhone</translation>
    </message>
    <message>
        <source>Measure from the iPhone remote. Its microphone listens from your seat.</source>
        <translation>מדידה מהשלט ב־iPhone. המיקרופון שלו מקשיב מהמושב שלך.</translation>
    </message>
    <message>
        <source>%1 dB</source>
        <translation>%1 dB</translation>
    </message>
    <message>
        <source>Circle round me</source>
        <translation>סיבוב סביבי</translation>
    </message>
    <message>
        <source>Your seat</source>
        <translation>המושב שלך</translation>
    </message>
    <message>
        <source>The centre of the stage, measured to your ears</source>
        <translation>מרכז הבמה, נמדד עד האוזניים שלך</translation>
    </message>
    <message>
        <source>EARS, UP</source>
        <translation>אוזניים, למעלה</translation>
    </message>
    <message>
        <source>Turn 15 degrees left</source>
        <translation>סיבוב 15 מעלות שמאלה</translation>
    </message>
    <message>
        <source>Turn 15 degrees right</source>
        <translation>סיבוב 15 מעלות ימינה</translation>
    </message>
    <message>
        <source>Ahead</source>
        <translation>קדימה</translation>
    </message>
    <message>
        <source>straight ahead</source>
        <translation>ישר קדימה</translation>
    </message>
    <message>
        <source>%1° behind</source>
        <translation>%1° מאחור</translation>
    </message>
    <message>
        <source>%1, %2 m</source>
        <translation>%1, %2 מ׳</translation>
    </message>
    <message>
        <source>%1, off the stage</source>
        <translation>%1, מחוץ לבמה</translation>
    </message>
    <message>
        <source>Ears %1 m up, %2</source>
        <translation>אוזניים בגובה %1 מ׳, %2</translation>
    </message>
    <message>
        <source>Test sound %1</source>
        <translation>צליל בדיקה %1</translation>
    </message>
    <message>
        <source>%1 elsewhere</source>
        <translation>%1 במקום אחר</translation>
    </message>
</context>
<context>
    <name>StageScene</name>
    <message>
        <source>Left of the stage</source>
        <translation>שמאל הבמה</translation>
    </message>
    <message>
        <source>Right of the stage</source>
        <translation>ימין הבמה</translation>
    </message>
    <message>
        <source>Which way you face</source>
        <translation>הכיוון שאליו פניך</translation>
    </message>
    <message>
        <source>Your seat</source>
        <translation>המושב שלך</translation>
    </message>
    <message>
        <source>Swipe up or down to turn it round you.</source>
        <translation>יש להחליק למעלה או למטה כדי לסובב אותו סביבך.</translation>
    </message>
    <message>
        <source>Sound stage</source>
        <translation>במת הצליל</translation>
    </message>
</context>
<context>
    <name>StageWords</name>
    <message numerus="yes">
        <source>%n speakers around you</source>
        <translation>
            <numerusform>רמקול אחד סביבך</numerusform>
            <numerusform>%n רמקולים סביבך</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StartPrompt</name>
    <message>
        <source>Install the capture driver Ondrel listens to.</source>
        <translation>התקנת מנהל הלכידה ש־Ondrel מאזין לו.</translation>
    </message>
    <message>
        <source>Start capturing and playing to every output</source>
        <translation>התחלת הלכידה והניגון לכל פלט</translation>
    </message>
    <message>
        <source>Installing driver…</source>
        <translation>מתקין את מנהל ההתקן…</translation>
    </message>
    <message>
        <source>Install driver</source>
        <translation>התקנת מנהל ההתקן</translation>
    </message>
    <message>
        <source>Turn on Ondrel</source>
        <translation>הפעלת Ondrel</translation>
    </message>
</context>
<context>
    <name>Transport</name>
    <message>
        <source>Built-in</source>
        <comment>A sound output's transport</comment>
        <translation>מובנה</translation>
    </message>
    <message>
        <source>Aggregate</source>
        <comment>A sound output's transport</comment>
        <translation>משולב</translation>
    </message>
    <message>
        <source>Virtual</source>
        <comment>A sound output's transport</comment>
        <translation>וירטואלי</translation>
    </message>
    <message>
        <source>Audio</source>
        <comment>A sound output's transport, when it is unknown</comment>
        <translation>שמע</translation>
    </message>
    <message>
        <source>Guest</source>
        <comment>A sound output's transport: a guest's phone</comment>
        <translation>אורח</translation>
    </message>
</context>
<context>
    <name>VolumeTrack</name>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
</context>
</TS>
