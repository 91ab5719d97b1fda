' Drives the control from VBScript as a script host does: created by ProgID
' with its events bound to the v_ handlers below, properties set by name, a
' refused input, then one conversion of the input WAV into every output
' format the system offers, and the WMA output back into a WAV.
'
' Usage: cscript //nologo convert.vbs IN.wav OUTDIR
' Prints one line per step; the caller reads the outputs back.
Option Explicit

Dim v, eventsBound, ended, progressCount, firstProgress, lastProgress, rising
Dim pump, canSleep

Sub v_OnConvertBegin()
    WScript.Echo "event OnConvertBegin"
End Sub

Sub v_OnConvertProgress(nPercentDone)
    If progressCount = 0 Then firstProgress = nPercentDone
    If progressCount > 0 And nPercentDone <= lastProgress Then rising = False
    lastProgress = nPercentDone
    progressCount = progressCount + 1
End Sub

Sub v_OnConvertEnd()
    ended = True
    WScript.Echo "event OnConvertEnd after " & progressCount & " progress events, " & _
        firstProgress & " to " & lastProgress & IIf(rising, ", rising", ", NOT rising")
End Sub

Function IIf(condition, yes, no)
    If condition Then IIf = yes Else IIf = no
End Function

' Lets the host thread handle the worker's messages for a moment. A script
' host that has WScript.Sleep pumps in it; Wine's has none, but a call into
' another process waits for its answer in the apartment's modal loop, which
' handles them too (Internet Explorer's Busy property is such a call).
Sub PumpAWhile()
    If canSleep Then
        WScript.Sleep 20
    ElseIf Not pump Is Nothing Then
        Dim i, busy
        For i = 1 To 5
            busy = pump.Busy
        Next
    End If
End Sub

' While a job runs, a start returns 1 and starts nothing; once the control
' is idle this one is refused (7 bits) before any file is touched. (The
' control's true is 1, not True: compare with 0 rather than apply Not.)
Function StillBusy()
    StillBusy = (CInt(v.ConvertToWav(8000, 1, 7)) <> 0)
End Function

' Waits for the job's end: its end event where events arrive, else the
' control turning idle. False after a minute.
Function WaitForEnd()
    Dim started
    started = Timer
    Do
        PumpAWhile
        If eventsBound Then
            If ended Then Exit Do
        ElseIf Not StillBusy() Then
            Exit Do
        End If
        If Abs(Timer - started) > 60 Then
            WaitForEnd = False
            Exit Function
        End If
    Loop
    WaitForEnd = True
End Function

' Before a start: its output, and the event counts of a new job.
Sub Prepare(extension)
    v.OutputFile = outDir & "\out." & extension
    ended = False
    progressCount = 0
    rising = True
End Sub

' After a start: its outcome, and the wait for its end.
Sub Finish(name, started)
    If CInt(started) = 0 Then
        WScript.Echo name & ": refused: " & v.LastErrorDesc
        Exit Sub
    End If
    Dim output
    output = v.OutputFile
    WScript.Echo name & ": " & IIf(WaitForEnd(), "done", "TIMED OUT") & " -> " & output
End Sub

Dim inFile, outDir
If WScript.Arguments.Count <> 2 Then
    WScript.Echo "usage: cscript //nologo convert.vbs IN.wav OUTDIR"
    WScript.Quit 2
End If
inFile = WScript.Arguments(0)
outDir = WScript.Arguments(1)

On Error Resume Next
Set v = WScript.CreateObject("Drelvox.Varnelle", "v_")
eventsBound = (Err.Number = 0)
If Not eventsBound Then
    WScript.Echo "WScript.CreateObject with an event prefix: error " & Err.Number & " (" & _
        Err.Description & "); events not bound"
    Err.Clear
    Set v = CreateObject("Drelvox.Varnelle")
End If
If Err.Number <> 0 Then
    WScript.Echo "CreateObject(""Drelvox.Varnelle""): error " & Err.Number & " " & Err.Description
    WScript.Quit 1
End If
WScript.Sleep 0
canSleep = (Err.Number = 0)
Set pump = Nothing
If Not canSleep Then
    WScript.Echo "WScript.Sleep: error " & Err.Number & " (" & Err.Description & ")"
    Err.Clear
    Set pump = CreateObject("InternetExplorer.Application")
    If Err.Number <> 0 Then
        WScript.Echo "no way to wait while messages are handled: error " & Err.Number
        Set pump = Nothing
        Err.Clear
    Else
        WScript.Echo "waiting through Internet Explorer's Busy property"
    End If
End If
On Error GoTo 0
WScript.Echo "created Drelvox.Varnelle"

' Properties by name.
v.VolumePercent = 1000
WScript.Echo "VolumePercent = 1000 reads " & v.VolumePercent
v.VolumePercent = 100
v.InputFile = outDir & "\input.unknown"
WScript.Echo "refused input: ConvertToMp3 = " & CInt(v.ConvertToMp3(44100, 2, 128, False)) & _
    ", LastErrorDesc = """ & v.LastErrorDesc & """"
v.InputFile = inFile
WScript.Echo "InputFile = " & v.InputFile & ", Duration = " & v.Duration & " ms"
WScript.Echo "CanEncodeMmf = " & CInt(v.CanEncodeMmf()) & ", CanEncodeWma = " & _
    CInt(v.CanEncodeWma()) & ", CanDecodeWma = " & CInt(v.CanDecodeWma())

Prepare "mp3" : Finish "ConvertToMp3", v.ConvertToMp3(44100, 2, 128, False)
Prepare "wav" : Finish "ConvertToWav", v.ConvertToWav(22050, 1, 16)
Prepare "ogg" : Finish "ConvertToOgg", v.ConvertToOgg(44100, 2, 5)
Prepare "aac" : Finish "ConvertToAac", v.ConvertToAac(44100, 2, 100)
Prepare "mp4" : Finish "ConvertToMp4", v.ConvertToMp4(44100, 2, 100)
Prepare "amr" : Finish "ConvertToAmr", v.ConvertToAmr(7, False)
Prepare "mmf" : Finish "ConvertToMmf", v.ConvertToMmf(8000, 1, True)
If CInt(v.CanEncodeWma()) <> 0 Then
    Prepare "wma" : Finish "ConvertToWma", v.ConvertToWma(44100, 2, 128, False)
Else
    WScript.Echo "ConvertToWma: skipped, the Windows Media writer is not available here"
End If
' And the WMA back, through the Windows Media reader.
If CInt(v.CanDecodeWma()) <> 0 Then
    v.InputFile = outDir & "\out.wma"
    WScript.Echo "InputFile = " & v.InputFile & ", Duration = " & v.Duration & " ms"
    Prepare "wma.wav" : Finish "ConvertToWav from WMA", v.ConvertToWav(44100, 2, 16)
Else
    WScript.Echo "ConvertToWav from WMA: skipped, the Windows Media reader is not available here"
End If

If Not pump Is Nothing Then pump.Quit
Set v = Nothing
WScript.Echo "finished"
